/* The lock that keeps the writers of one file apart.
 *
 * A file that its writers replace whole, through a sibling renamed over it,
 * cannot carry their lock itself: the rename puts a new file in its place,
 * and a lock on the old one keeps nobody from the new one. A writer that
 * read the old file and renamed its copy over it after another writer's
 * change would drop that change while both report success. So every writer
 * of such a file, one that only appends included (its line would be lost
 * with the old file just the same), holds the lock file beside it,
 * "<file>.lock", exclusively from its read of the file to its rename or
 * append. The lock file stays: removing it would let two writers lock two
 * different files of one name. */
#ifndef TOOLKIT_WRITER_LOCK_H
#define TOOLKIT_WRITER_LOCK_H

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace slib
{

/* A writer holds the lock for milliseconds: short polls keep waiters from
 * sleeping long past its release, for about 30 seconds in all. */
constexpr int kWriterLockPolls = 3000;
constexpr useconds_t kWriterLockPollUs = 10000;

/* Takes the lock of the writers of file: the lock file's descriptor
 * (closing it lets the next writer in); -1 with errno when the lock file
 * cannot be opened (or its name is too long), -2 with errno when the lock
 * was not had within the wait. The lock file is created 0600 and never
 * opened through a symbolic link. */
inline int SLIBIWriterLock(const char *file)
{
	char path[4096];
	int n = std::snprintf(path, sizeof path, "%s.lock", file);
	if (n < 0 || size_t(n) >= sizeof path) {
		errno = ENAMETOOLONG;
		return -1;
	}
	int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
	if (fd < 0)
		return -1;
	for (int i = 0; i < kWriterLockPolls; i++) {
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return fd;
		if (errno != EWOULDBLOCK)
			break;
		(void) usleep(kWriterLockPollUs);
	}
	int err = errno;
	(void) close(fd);
	errno = err;
	return -2;
}

} // namespace slib

#endif

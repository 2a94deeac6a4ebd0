/* Opening a file in a system folder that a writer reads, copies, rewrites
 * or gives an owner and mode.
 *
 * Every such open refuses what is no regular file without blocking: a FIFO
 * planted at the name would hold the writer, and the lock it holds, until
 * someone writes to it.
 *
 * A symbolic link planted at its name would have another file read into a
 * copy that others may read, or given the owner and mode meant for this
 * one; a hard link is another file's content under this name just the
 * same. So such a file is opened without following a link and judged by
 * what the descriptor holds: a regular file with one name. */
#ifndef TOOLKIT_SINGLE_FILE_H
#define TOOLKIT_SINGLE_FILE_H

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slib
{

/* Opens path with flags (O_CREAT and mode allowed: a file it makes gets
 * mode, at most 0644, whatever the umask) without blocking, and keeps the
 * descriptor when refuse(status) gives 0 for what it holds: the
 * descriptor, or -1 with errno (the errno that refuse gave). A FIFO or a
 * device at the name is opened without waiting for a peer or the device,
 * so that refuse sees it before anything is read or written. O_NONBLOCK
 * stays set. */
template <typename Refuse>
inline int SLIBIOpenChecked(const char *path, int flags, mode_t mode, Refuse refuse)
{
	flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
	/* A file this open makes gets mode, never wider than 0644, whatever
	 * the caller's umask: it is made exclusively, so that it is told apart
	 * from one that stood at the name. */
	bool made = (flags & O_CREAT) != 0;
	int fd = made ? open(path, flags | O_EXCL, 0600) : open(path, flags, mode);
	if (fd < 0 && made && errno == EEXIST && !(flags & O_EXCL)) {
		made = false;
		fd = open(path, flags & ~O_CREAT);
	}
	if (fd < 0)
		return -1;
	struct stat st;
	int err = fstat(fd, &st) != 0 ? errno : refuse(st);
	if (!err && made && fchmod(fd, mode & 0644) != 0)
		err = errno;
	if (err) {
		(void) close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

/* SLIBIOpenChecked without following a link: ELOOP for a symbolic link. */
template <typename Refuse>
inline int SLIBIOpenJudged(const char *path, int flags, mode_t mode, Refuse refuse)
{
	return SLIBIOpenChecked(path, flags | O_NOFOLLOW, mode, refuse);
}

/* Opens path with flags (O_CREAT and mode allowed) when it is a regular
 * file, never blocking on a FIFO or a device at its name, which is refused
 * (EINVAL): the descriptor, in blocking mode unless flags ask otherwise,
 * or -1 with errno. A link is followed unless flags hold O_NOFOLLOW. */
inline int SLIBIOpenRegular(const char *path, int flags, mode_t mode = 0666)
{
	int fd = SLIBIOpenChecked(path, flags, mode, [](const struct stat &st) {
		return S_ISREG(st.st_mode) ? 0 : EINVAL;
	});
	if (fd < 0 || (flags & O_NONBLOCK))
		return fd;
	int now = fcntl(fd, F_GETFL);
	if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
		int err = errno;
		(void) close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

/* A stream reading path, opened as SLIBIOpenRegular opens it: NULL with
 * errno when it is missing or no regular file. */
inline FILE *SLIBIFopenRegular(const char *path, int flags = O_RDONLY)
{
	int fd = SLIBIOpenRegular(path, flags);
	if (fd < 0)
		return nullptr;
	FILE *fp = fdopen(fd, (flags & O_ACCMODE) == O_RDONLY ? "r" : "r+");
	if (!fp) {
		int err = errno;
		(void) close(fd);
		errno = err;
	}
	return fp;
}

/* Why a file is not a regular file of one name: EINVAL for what is not a
 * regular file, EMLINK for a file with another name; 0 when it is one. */
inline int SLIBINotSingle(const struct stat &st)
{
	return !S_ISREG(st.st_mode) ? EINVAL : st.st_nlink > 1 ? EMLINK : 0;
}

/* Opens path with flags (O_CREAT and mode allowed) when it is a regular
 * file of one name, filling *st: the descriptor, or -1 with errno (ENOENT
 * for a missing file, ELOOP for a symbolic link, else SLIBINotSingle's). */
inline int SLIBIOpenSingle(const char *path, int flags, struct stat *st, mode_t mode = 0666)
{
	return SLIBIOpenJudged(path, flags, mode, [st](const struct stat &found) {
		*st = found;
		return SLIBINotSingle(found);
	});
}

/* Opens path for reading when it is a regular file of one name. */
inline int SLIBIOpenSingle(const char *path)
{
	struct stat st;
	return SLIBIOpenSingle(path, O_RDONLY, &st);
}

} // namespace slib

#endif

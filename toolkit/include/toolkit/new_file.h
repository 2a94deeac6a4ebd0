/* Making a new file whole: a marker, a secrets file, a copy kept for later.
 *
 * The file is created exclusively (never over a name that stands, nor
 * through a link planted there) and private, 0600 whatever the umask, so
 * that nothing it is given is readable by others for a moment; it is filled,
 * synced and closed, each step checked. On any failure the file is removed
 * again: a reader that trusts the file because it is there never meets a
 * part of it. Syncing the folder, where the name must survive a crash, is
 * the caller's (toolkit/dir_sync.h). */
#ifndef TOOLKIT_NEW_FILE_H
#define TOOLKIT_NEW_FILE_H

#include <cerrno>
#include <concepts>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/write_all.h"

namespace slib
{

/* Creates path and has fill(fd) give it its owner, mode and content
 * (fill returns 0, or -1 with errno), then syncs and closes it. 0, or -1
 * with the errno of the first failure (EEXIST when the name stands) and
 * nothing left at path that this call made. */
template <std::invocable<int> Fill>
inline int SLIBIWriteNewFile(const char *path, Fill fill)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
	if (fd < 0)
		return -1;
	int err = fchmod(fd, 0600) != 0 ? errno : 0;
	if (!err && fill(fd) != 0)
		err = errno ? errno : EIO;
	if (!err && fsync(fd) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	if (err) {
		(void) unlink(path);
		errno = err;
		return -1;
	}
	return 0;
}

/* SLIBIWriteNewFile with text as its content. */
inline int SLIBIWriteNewFile(const char *path, std::string_view text)
{
	return SLIBIWriteNewFile(path, [text](int fd) { return SLIBIWriteAll(fd, text); });
}

} // namespace slib

#endif

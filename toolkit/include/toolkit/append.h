/* Appending a text to a file whole or not at all.
 *
 * A file written in place is opened as the rewriters open theirs: never
 * through a symbolic link, and only when it is a regular file with no other
 * name (SLIBIOpenSingle), since a link planted at the name would have
 * another file written (a replacement never writes through one: its rename
 * replaces the name).
 *
 * The text is written with one call where the file system allows (a short
 * write is continued), synced and the file closed; on any failure, a
 * failed close included, the file is cut back to the length it had, so a
 * reader never meets a part of the text. A process killed during the
 * write may still leave a part: one call keeps that window as short as
 * the kernel makes it. */
#ifndef TOOLKIT_APPEND_H
#define TOOLKIT_APPEND_H

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/single_file.h"
#include "toolkit/write_all.h"

namespace slib
{

/* Writes text to fd, opened with O_APPEND, which is consumed in every case.
 * 0, or -1 with the errno of the first failure and the file cut back to
 * cut_to bytes (no cut when cut_to is negative: a device or FIFO). */
inline int SLIBIAppendWhole(int fd, off_t cut_to, std::string_view text, bool sync = true)
{
	/* Linux frees a descriptor even when close fails: a second one is
	 * kept for the cut after that. */
	int cut = cut_to < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
	int err = cut_to >= 0 && cut < 0 ? errno : 0;
	if (!err && SLIBIWriteAll(fd, text) != 0)
		err = errno;
	if (!err && sync && fsync(fd) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	if (err && cut >= 0)
		(void) !ftruncate(cut, cut_to);
	if (cut >= 0)
		(void) close(cut);
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

} // namespace slib

#endif

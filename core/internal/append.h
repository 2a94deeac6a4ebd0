/* Appending a text to a file whole or not at all.
 *
 * The text is written with one call where the file system allows (a short
 * write is continued), synced and the file closed; on any failure, a
 * failed close included, the file is cut back to the length it had, so a
 * reader never meets a part of the text. A process killed during the
 * write may still leave a part: one call keeps that window as short as
 * the kernel makes it. */
#ifndef CORE_INTERNAL_APPEND_H
#define CORE_INTERNAL_APPEND_H

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace slib
{

/* Writes text at offset at of fd (at the descriptor's position, and
 * without a cut, when at is negative: a device or FIFO), which is
 * consumed in every case. 0, or -1 with the errno of the first failure
 * and the file cut back to at bytes. */
inline int SLIBIAppendWhole(int fd, off_t at, std::string_view text, bool sync = true)
{
	/* Linux frees a descriptor even when close fails: a second one is
	 * kept for the cut after that. */
	int cut = at < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
	int err = at >= 0 && cut < 0 ? errno : 0;
	for (size_t done = 0; !err && done < text.size();) {
		const char *from = text.data() + done;
		size_t left = text.size() - done;
		ssize_t n =
		        at < 0 ? write(fd, from, left) : pwrite(fd, from, left, at + off_t(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			err = n < 0 ? errno : EIO;
		else
			done += size_t(n);
	}
	if (!err && sync && fsync(fd) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	if (err && cut >= 0)
		(void) !ftruncate(cut, at);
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

/* Writing a whole buffer to a descriptor: a write may be short (a signal, a
 * full pipe, a file system near its limits) and is continued. */
#ifndef TOOLKIT_WRITE_ALL_H
#define TOOLKIT_WRITE_ALL_H

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace slib
{

/* Writes all of data to fd: 0, or -1 with errno (EIO when the kernel
 * accepts nothing without saying why). */
inline int SLIBIWriteAll(int fd, std::string_view data)
{
	while (!data.empty()) {
		ssize_t n = write(fd, data.data(), data.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = EIO;
			return -1;
		}
		data.remove_prefix(size_t(n));
	}
	return 0;
}

inline int SLIBIWriteAll(int fd, const void *data, size_t size)
{
	return SLIBIWriteAll(fd, std::string_view(static_cast<const char *>(data), size));
}

} // namespace slib

#endif

/* Reading a chunk whole from a file or a device. */
#include "flash_internal.h"

#include <cerrno>
#include <unistd.h>

namespace updt::flash
{

ssize_t ReadFull(int fd, void *buf, size_t n)
{
	auto *at = static_cast<unsigned char *>(buf);
	size_t got = 0;
	while (got < n) {
		ssize_t r = read(fd, at + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return -1;
		if (r == 0)
			break;
		got += static_cast<size_t>(r);
	}
	return static_cast<ssize_t>(got);
}

} // namespace updt::flash

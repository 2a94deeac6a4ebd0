/* Partition files: the regular files "/dev/mtdN" of the sandbox that hold
 * each emulated partition's bytes. */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mtd.h"

namespace sim::mtd
{

int DeviceOfPath(const char *path)
{
	if (!path || std::strncmp(path, "/dev/mtd", 8) != 0)
		return -1;
	const char *p = path + 8;
	if (!*p || std::strlen(p) > 3)
		return -1;
	int n = 0;
	for (; *p; ++p) {
		if (*p < '0' || *p > '9')
			return -1;
		n = n * 10 + (*p - '0');
	}
	return n;
}

std::string DevicePath(int num)
{
	return "/dev/mtd" + std::to_string(num);
}

int EmulatedDevice(const char *path)
{
	int dev = DeviceOfPath(path);
	Flash flash;
	return dev >= 0 && LoadFlash(&flash) ? dev : -1;
}

int FillFile(int fd, uint64_t off, uint64_t len, unsigned char byte)
{
	unsigned char buf[16384];
	std::memset(buf, byte, sizeof(buf));
	while (len > 0) {
		size_t n = static_cast<size_t>(std::min<uint64_t>(len, sizeof(buf)));
		ssize_t done = Real().pwrite(fd, buf, n, static_cast<off_t>(off));
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0)
			return done < 0 ? errno : EIO;
		off += static_cast<uint64_t>(done);
		len -= static_cast<uint64_t>(done);
	}
	return 0;
}

int ResizeFile(int num, uint64_t size)
{
	int fd = Real().open(DevicePath(num).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	int err = fstat(fd, &st) != 0 ? errno : 0;
	uint64_t cur = err ? 0 : static_cast<uint64_t>(st.st_size);
	if (!err && Real().ftruncate(fd, static_cast<off_t>(size)) != 0)
		err = errno;
	if (!err && size > cur)
		err = FillFile(fd, cur, size - cur, 0xFF);
	Real().close(fd);
	return err;
}

} // namespace sim::mtd

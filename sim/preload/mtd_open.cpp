/* The open family on emulated flash partitions.
 *
 * The C library's entries are replaced for every program in the sandbox, so
 * that the updater and the dd it starts both see NOR flash: opening with
 * truncation or creation never shortens or creates a device, and a device
 * removed by a whole-flash format cannot be opened. Every other path opens
 * as usual, the progress file marked so that what is written to it is
 * recorded. */
#undef _FORTIFY_SOURCE /* the entries below replace the C library's own */

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

/* Declared by the C library's headers only when fortifying. */
extern "C" {
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);
}

namespace sim::mtd
{
namespace
{

/* The progress file that the appliance's display reads. */
constexpr char kProgressFile[] = "/tmp/update.progress";

int OpenDevice(int dev, const char *path, int flags)
{
	const char *mode = (flags & O_ACCMODE) == O_RDONLY   ? "r"
	                   : (flags & O_ACCMODE) == O_WRONLY ? "w"
	                                                     : "rw";
	Flash flash;
	(void) LoadFlash(&flash);
	int err = 0;
	if (!flash.Find(dev))
		err = ENOENT; /* a missing device is never created */
	else if (!Present(flash, dev))
		err = ENODEV;
	else
		err = PlanCall(dev, "open").err;
	if (err) {
		Journal("open mtd%d %s = -1 %s", dev, mode, ErrnoName(err));
		return Fail(err);
	}
	/* Opening never truncates, creates or appends to a device. */
	flags &= ~(O_TRUNC | O_CREAT | O_EXCL | O_APPEND);
	int fd = Real().open(path, flags);
	if (fd < 0) {
		err = errno;
		Journal("open mtd%d %s = -1 %s", dev, mode, ErrnoName(err));
		return Fail(err);
	}
	bool differ = (flags & O_ACCMODE) == O_RDONLY && PlanCall(dev, "readback").differ;
	Attach(fd, dev, mode, differ);
	Journal("open mtd%d %s%s", dev, mode, differ ? " differ" : "");
	return fd;
}

int OpenAny(int dirfd, const char *path, int flags, mode_t mode)
{
	std::string served;
	if (sim::ServedPath(path, &served))
		path = served.c_str();
	int dev = path && (path[0] == '/' || dirfd == AT_FDCWD) ? EmulatedDevice(path) : -1;
	if (dev >= 0)
		return OpenDevice(dev, path, flags);
	int fd = dirfd == AT_FDCWD ? Real().open(path, flags, mode)
	                           : Real().openat(dirfd, path, flags, mode);
	if (fd >= 0)
		AttachPlain(fd, std::strcmp(path, kProgressFile) == 0);
	return fd;
}

mode_t ModeArg(int flags, va_list ap)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

/* fopen on a device: the device's descriptor, opened as any other, under a
 * stream. C++ file streams read and write that descriptor directly, so
 * they see the emulation; stdio's own buffered reads and writes do not. */
FILE *OpenStream(const char *path, const char *mode, FILE *(*real)(const char *, const char *) )
{
	std::string served;
	if (sim::ServedPath(path, &served))
		return real(served.c_str(), mode);
	int dev = EmulatedDevice(path);
	if (dev < 0)
		return real(path, mode);
	bool plus = std::strchr(mode, '+') != nullptr;
	int flags = mode[0] == 'r' ? (plus ? O_RDWR : O_RDONLY) : (plus ? O_RDWR : O_WRONLY);
	int fd = OpenDevice(dev, path, flags | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	FILE *fp = fdopen(fd, mode);
	if (!fp)
		(void) close(fd);
	return fp;
}

} // namespace
} // namespace sim::mtd

using namespace sim::mtd;

extern "C" {

int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = ModeArg(flags, ap);
	va_end(ap);
	return OpenAny(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = ModeArg(flags, ap);
	va_end(ap);
	return OpenAny(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = ModeArg(flags, ap);
	va_end(ap);
	return OpenAny(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = ModeArg(flags, ap);
	va_end(ap);
	return OpenAny(dirfd, path, flags | O_LARGEFILE, mode);
}

/* The checking forms that fortified programs call. */
int __open_2(const char *path, int flags)
{
	return OpenAny(AT_FDCWD, path, flags, 0);
}
int __open64_2(const char *path, int flags)
{
	return OpenAny(AT_FDCWD, path, flags | O_LARGEFILE, 0);
}
int __openat_2(int dirfd, const char *path, int flags)
{
	return OpenAny(dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char *path, int flags)
{
	return OpenAny(dirfd, path, flags | O_LARGEFILE, 0);
}

int creat(const char *path, mode_t mode)
{
	return OpenAny(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char *path, mode_t mode)
{
	return OpenAny(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC | O_LARGEFILE, mode);
}

FILE *fopen(const char *path, const char *mode)
{
	static auto real = Next<FILE *(*) (const char *, const char *)>("fopen");
	return OpenStream(path, mode, real);
}
FILE *fopen64(const char *path, const char *mode)
{
	static auto real = Next<FILE *(*) (const char *, const char *)>("fopen64");
	return OpenStream(path, mode, real);
}

} // extern "C"

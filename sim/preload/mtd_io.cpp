/* Opening, reading, writing and truncating emulated flash partitions.
 *
 * The C library's entries are replaced for every program in the sandbox, so
 * that the updater and the dd it starts both see NOR flash: a write clears
 * bits only, cannot pass the partition's end and is refused on a locked
 * range; opening with truncation or creation and truncating never shorten or
 * create a device. Descriptors are tracked per process, dups included, so
 * that the journal gets one line per opening with what was read and written
 * through it. */
#undef _FORTIFY_SOURCE /* the entries below replace the C library's own */

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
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

/* One opening of a device, shared by its dups. */
struct Session {
	int refs;
	int dev;
	const char *mode;
	uint64_t read, wrote;
	bool differ; /* the fault plan makes this reading differ */
};

enum : unsigned char { kUnknown = 0, kPlain, kDevice, kProgress };

/* The progress file that the appliance's display reads: every text written
 * to it is recorded, so tests see the whole sequence of progress lines. */
constexpr char kProgressFile[] = "/tmp/update.progress";
struct FdEntry {
	unsigned char kind;
	unsigned char session;
};

constexpr int kMaxFd = 4096;
constexpr int kMaxSessions = 64;
constinit Session g_sessions[kMaxSessions] = {};
constinit FdEntry g_fds[kMaxFd] = {};

Session *SessionOf(int fd)
{
	if (fd < 0 || fd >= kMaxFd)
		return nullptr;
	FdEntry &e = g_fds[fd];
	if (e.kind == kUnknown) {
		/* Not opened here, e.g. inherited across exec: judge it by its path. */
		e.kind = kPlain;
		char link[64], path[256];
		std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
		ssize_t n = readlink(link, path, sizeof(path) - 1);
		int dev = -1;
		if (n > 0) {
			path[n] = '\0';
			dev = DeviceOfPath(path);
		}
		Flash flash;
		if (dev >= 0 && LoadFlash(&flash) && flash.Find(dev)) {
			for (int i = 0; i < kMaxSessions; ++i) {
				if (g_sessions[i].refs == 0) {
					g_sessions[i] = {1, dev, "inherited", 0, 0, false};
					e = {kDevice, static_cast<unsigned char>(i)};
					break;
				}
			}
		}
	}
	return e.kind == kDevice ? &g_sessions[e.session] : nullptr;
}

/* The descriptor no longer refers to what it did: closed, or replaced by a
 * dup or an opening. A descriptor never used is not looked at. */
void Forget(int fd)
{
	if (fd < 0 || fd >= kMaxFd)
		return;
	FdEntry &e = g_fds[fd];
	bool device = e.kind == kDevice;
	e.kind = kUnknown;
	if (!device)
		return;
	Session *s = &g_sessions[e.session];
	if (--s->refs > 0)
		return;
	Journal("close mtd%d read=0x%" PRIX64 " wrote=0x%" PRIX64, s->dev, s->read, s->wrote);
}

void Attach(int fd, int dev, const char *mode, bool differ)
{
	if (fd < 0 || fd >= kMaxFd)
		return;
	for (int i = 0; i < kMaxSessions; ++i) {
		if (g_sessions[i].refs == 0) {
			g_sessions[i] = {1, dev, mode, 0, 0, differ};
			g_fds[fd] = {kDevice, static_cast<unsigned char>(i)};
			return;
		}
	}
	g_fds[fd].kind = kUnknown;
}

/* The descriptor newfd now refers to what oldfd refers to. */
void Duplicate(int oldfd, int newfd)
{
	if (newfd < 0 || newfd >= kMaxFd || oldfd == newfd)
		return;
	Forget(newfd);
	Session *s = SessionOf(oldfd);
	if (!s) {
		g_fds[newfd].kind = kUnknown;
		return;
	}
	++s->refs;
	g_fds[newfd] = g_fds[oldfd];
}

/* A partition that exists now: in the state and not removed by a format. */
bool Present(const Flash &flash, int dev)
{
	return !(flash.whole && flash.formatted && dev != 0);
}

int Fail(int err)
{
	errno = err;
	return -1;
}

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
	Forget(fd);
	Attach(fd, dev, mode, differ);
	Journal("open mtd%d %s%s", dev, mode, differ ? " differ" : "");
	return fd;
}

/* An emulated device when the path names one and the flash is emulated. */
int EmulatedDevice(const char *path)
{
	int dev = DeviceOfPath(path);
	Flash flash;
	return dev >= 0 && LoadFlash(&flash) ? dev : -1;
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
	if (fd >= 0) {
		Forget(fd);
		if (fd < kMaxFd)
			g_fds[fd].kind = std::strcmp(path, kProgressFile) == 0 ? kProgress : kPlain;
	}
	return fd;
}

mode_t ModeArg(int flags, va_list ap)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

/* Stores data as NOR flash does: each byte becomes the AND of old and new. */
ssize_t FlashWrite(int fd, Session *s, const void *buf, size_t n, off_t at)
{
	off_t pos = at >= 0 ? at : lseek(fd, 0, SEEK_CUR);
	if (pos < 0)
		return -1;
	Flash flash;
	(void) LoadFlash(&flash);
	Device *d = flash.Find(s->dev);
	auto off = static_cast<uint64_t>(pos);
	if (!d || !Present(flash, s->dev))
		return Fail(ENODEV);
	if (n == 0)
		return 0;
	if (off >= d->size) {
		Journal("write mtd%d 0x%" PRIX64 " 0x%zX = -1 ENOSPC", s->dev, off, n);
		return Fail(ENOSPC);
	}
	uint64_t count = std::min<uint64_t>(n, d->size - off);
	Planned plan = PlanCall(s->dev, "write");
	if (plan.err) {
		Journal("write mtd%d 0x%" PRIX64 " 0x%zX = -1 %s planned", s->dev, off, n,
		        ErrnoName(plan.err));
		return Fail(plan.err);
	}
	if (plan.cap >= 0 && static_cast<uint64_t>(plan.cap) < count) {
		count = static_cast<uint64_t>(plan.cap);
		Journal("write mtd%d 0x%" PRIX64 " 0x%zX = 0x%" PRIX64 " short", s->dev, off, n,
		        count);
	}
	Range r{d->start + off, count};
	if (flash.Locked(r)) {
		Journal("write mtd%d 0x%" PRIX64 " 0x%zX = -1 EIO locked", s->dev, off, n);
		return Fail(EIO);
	}
	JournalCrossings(s->dev, "write", r);

	int rw = Real().open(DevicePath(s->dev).c_str(), O_RDWR | O_CLOEXEC);
	if (rw < 0)
		return -1;
	const auto *src = static_cast<const unsigned char *>(buf);
	unsigned char old[16384];
	uint64_t done = 0;
	while (done < count) {
		size_t part = static_cast<size_t>(std::min<uint64_t>(count - done, sizeof(old)));
		auto where = static_cast<off_t>(off + done);
		ssize_t got = Real().pread(rw, old, part, where);
		if (got < 0)
			break;
		std::fill(old + got, old + part, 0xFF);
		/* A whole-flash device has its own translation layer: a write
		 * replaces the data. */
		for (size_t i = 0; i < part; ++i)
			old[i] = flash.whole ? src[done + i] : (old[i] & src[done + i]);
		if (Real().pwrite(rw, old, part, where) != static_cast<ssize_t>(part))
			break;
		done += part;
	}
	int err = errno;
	Real().close(rw);
	if (done < count)
		return Fail(err ? err : EIO);
	if (at < 0 && lseek(fd, static_cast<off_t>(off + count), SEEK_SET) < 0)
		return -1;
	s->wrote += count;
	return static_cast<ssize_t>(count);
}

ssize_t Counted(Session *s, void *buf, ssize_t got)
{
	if (got <= 0 || !s)
		return got;
	if (s->differ && s->read == 0)
		static_cast<unsigned char *>(buf)[0] ^= 0x01;
	s->read += static_cast<uint64_t>(got);
	return got;
}

void JournalProgress(const void *buf, size_t n)
{
	std::string line(static_cast<const char *>(buf), std::min<size_t>(n, 64));
	line += '\n';
	int fd = Real().open(sim::StatePath("progress.journal").c_str(),
	                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	(void) Real().write(fd, line.data(), line.size());
	Real().close(fd);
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

template <typename Fn>
Fn Next(const char *name)
{
	return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

int DeviceOfFd(int fd)
{
	Session *s = SessionOf(fd);
	return s ? s->dev : -1;
}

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

int close(int fd)
{
	Forget(fd);
	return Real().close(fd);
}

int dup(int oldfd)
{
	int fd = Real().dup(oldfd);
	if (fd >= 0)
		Duplicate(oldfd, fd);
	return fd;
}

int dup2(int oldfd, int newfd)
{
	int fd = Real().dup2(oldfd, newfd);
	if (fd >= 0)
		Duplicate(oldfd, fd);
	return fd;
}

int dup3(int oldfd, int newfd, int flags)
{
	int fd = Real().dup3(oldfd, newfd, flags);
	if (fd >= 0)
		Duplicate(oldfd, fd);
	return fd;
}

int fcntl(int fd, int cmd, ...)
{
	va_list ap;
	va_start(ap, cmd);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	int r = Real().fcntl(fd, cmd, arg);
	if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC))
		Duplicate(fd, r);
	return r;
}

int fcntl64(int fd, int cmd, ...)
{
	va_list ap;
	va_start(ap, cmd);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	return fcntl(fd, cmd, arg);
}

ssize_t read(int fd, void *buf, size_t n)
{
	return Counted(SessionOf(fd), buf, Real().read(fd, buf, n));
}

ssize_t pread(int fd, void *buf, size_t n, off_t off)
{
	return Counted(SessionOf(fd), buf, Real().pread(fd, buf, n, off));
}

ssize_t pread64(int fd, void *buf, size_t n, off64_t off)
{
	return Counted(SessionOf(fd), buf, Real().pread(fd, buf, n, off));
}

ssize_t write(int fd, const void *buf, size_t n)
{
	if (fd >= 0 && fd < kMaxFd && g_fds[fd].kind == kProgress)
		JournalProgress(buf, n);
	Session *s = SessionOf(fd);
	return s ? FlashWrite(fd, s, buf, n, -1) : Real().write(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off)
{
	if (fd >= 0 && fd < kMaxFd && g_fds[fd].kind == kProgress)
		JournalProgress(buf, n);
	Session *s = SessionOf(fd);
	if (s && off < 0)
		return Fail(EINVAL);
	return s ? FlashWrite(fd, s, buf, n, off) : Real().pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t off)
{
	return pwrite(fd, buf, n, off);
}

/* A device keeps its length: truncation is accepted and does nothing. */
int ftruncate(int fd, off_t len)
{
	Session *s = SessionOf(fd);
	if (!s)
		return Real().ftruncate(fd, len);
	Journal("truncate mtd%d 0x%jX ignored", s->dev, static_cast<intmax_t>(len));
	return 0;
}

int ftruncate64(int fd, off64_t len)
{
	return ftruncate(fd, len);
}

int truncate(const char *path, off_t len)
{
	int dev = EmulatedDevice(path);
	if (dev < 0)
		return Real().truncate(path, len);
	Journal("truncate mtd%d 0x%jX ignored", dev, static_cast<intmax_t>(len));
	return 0;
}

int truncate64(const char *path, off64_t len)
{
	return truncate(path, len);
}

/* In-kernel copies would bypass the emulation; as on a flash device they are
 * refused, and programs such as cat fall back to reading and writing. */
ssize_t copy_file_range(int infd, off64_t *inoff, int outfd, off64_t *outoff, size_t n,
                        unsigned int flags)
{
	using Fn = ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int);
	static auto real = Next<Fn>("copy_file_range");
	if (SessionOf(infd) || SessionOf(outfd))
		return Fail(EINVAL);
	return real(infd, inoff, outfd, outoff, n, flags);
}

ssize_t sendfile(int outfd, int infd, off_t *off, size_t n)
{
	using Fn = ssize_t (*)(int, int, off_t *, size_t);
	static auto real = Next<Fn>("sendfile");
	if (SessionOf(infd) || SessionOf(outfd))
		return Fail(EINVAL);
	return real(outfd, infd, off, n);
}

ssize_t sendfile64(int outfd, int infd, off64_t *off, size_t n)
{
	return sendfile(outfd, infd, off, n);
}

ssize_t splice(int infd, off64_t *inoff, int outfd, off64_t *outoff, size_t n, unsigned int flags)
{
	using Fn = ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int);
	static auto real = Next<Fn>("splice");
	if (SessionOf(infd) || SessionOf(outfd))
		return Fail(EINVAL);
	return real(infd, inoff, outfd, outoff, n, flags);
}

} // extern "C"

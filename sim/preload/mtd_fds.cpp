/* Descriptors of emulated flash partitions, tracked per process.
 *
 * Each opening of a device is a session shared by its dups, so that the
 * journal gets one line per opening, when its last descriptor closes, with
 * what was read and written through it. */
#undef _FORTIFY_SOURCE /* the entries below replace the C library's own */

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "mtd.h"

namespace sim::mtd
{
namespace
{

enum : unsigned char { kUnknown = 0, kPlain, kDevice, kProgress };

struct FdEntry {
	unsigned char kind;
	unsigned char session;
};

constexpr int kMaxFd = 4096;
constexpr int kMaxSessions = 64;
constinit Session g_sessions[kMaxSessions] = {};
constinit FdEntry g_fds[kMaxFd] = {};

/* A session for fd in a free slot; false when every slot is taken. */
bool NewSession(int fd, int dev, const char *mode, bool differ)
{
	for (int i = 0; i < kMaxSessions; ++i) {
		if (g_sessions[i].refs == 0) {
			g_sessions[i] = {1, dev, mode, 0, 0, differ};
			g_fds[fd] = {kDevice, static_cast<unsigned char>(i)};
			return true;
		}
	}
	return false;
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

} // namespace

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
		if (dev >= 0 && LoadFlash(&flash) && flash.Find(dev))
			(void) NewSession(fd, dev, "inherited", false);
	}
	return e.kind == kDevice ? &g_sessions[e.session] : nullptr;
}

void Attach(int fd, int dev, const char *mode, bool differ)
{
	Forget(fd);
	if (fd < 0 || fd >= kMaxFd)
		return;
	if (!NewSession(fd, dev, mode, differ))
		g_fds[fd].kind = kUnknown;
}

void AttachPlain(int fd, bool progress)
{
	Forget(fd);
	if (fd >= 0 && fd < kMaxFd)
		g_fds[fd].kind = progress ? kProgress : kPlain;
}

bool IsProgress(int fd)
{
	return fd >= 0 && fd < kMaxFd && g_fds[fd].kind == kProgress;
}

int DeviceOfFd(int fd)
{
	Session *s = SessionOf(fd);
	return s ? s->dev : -1;
}

} // namespace sim::mtd

using namespace sim::mtd;

extern "C" {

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

} // extern "C"

/* Reading, writing and truncating emulated flash partitions.
 *
 * A write stores as NOR flash does: it clears bits only, cannot pass the
 * partition's end and is refused on a locked range. Truncation never
 * shortens a device, and in-kernel copies, which would bypass all of this,
 * are refused. What is read and written is counted for the opening's
 * journal line; text written to the progress file is journalled too. */
#undef _FORTIFY_SOURCE /* the entries below replace the C library's own */

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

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

/* The display overwrites the progress file; the journal keeps every text
 * written to it, so tests see the whole sequence of progress lines. */
void JournalProgress(int fd, const void *buf, size_t n)
{
	if (!IsProgress(fd))
		return;
	std::string line(static_cast<const char *>(buf), std::min<size_t>(n, 64));
	line += '\n';
	int jfd = Real().open(sim::StatePath("progress.journal").c_str(),
	                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (jfd < 0)
		return;
	(void) Real().write(jfd, line.data(), line.size());
	Real().close(jfd);
}

} // namespace
} // namespace sim::mtd

using namespace sim::mtd;

extern "C" {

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
	JournalProgress(fd, buf, n);
	Session *s = SessionOf(fd);
	return s ? FlashWrite(fd, s, buf, n, -1) : Real().write(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off)
{
	JournalProgress(fd, buf, n);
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

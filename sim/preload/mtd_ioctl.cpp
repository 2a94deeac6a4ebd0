/* The flash driver's requests on emulated partitions: the standard MTD
 * requests and the appliance driver's private ones. */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "mtd.h"
#include "qelo/flashdrv.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

constexpr size_t kFisEntrySize = 256;
constexpr size_t kFisNameSize = 16;

const char *RequestName(unsigned long request)
{
	switch (request) {
	case MEMGETINFO:
		return "MEMGETINFO";
	case MEMERASE:
		return "MEMERASE";
	case MEMLOCK:
		return "MEMLOCK";
	case MEMUNLOCK:
		return "MEMUNLOCK";
	case MEMMODIFYPARTSIZE:
		return "MEMMODIFYPARTSIZE";
	case MEMMODIFYFISENTRY:
		return "MEMMODIFYFISENTRY";
	case MEMMSYSFORMAT:
		return "MEMMSYSFORMAT";
	case MEMMSYSPARTITION:
		return "MEMMSYSPARTITION";
	case MEMMSYSGETPARTINFO:
		return "MEMMSYSGETPARTINFO";
	default:
		return nullptr;
	}
}

uint32_t Word(const unsigned char *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutWord(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<unsigned char>(v >> (8 * i));
}

/* A FIS name for the journal: at most 16 bytes, quoted, odd bytes escaped. */
std::string Printable(const unsigned char *name)
{
	std::string out = "\"";
	for (size_t i = 0; i < kFisNameSize && name[i]; ++i) {
		unsigned char c = name[i];
		if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
			char hex[8];
			std::snprintf(hex, sizeof(hex), "\\x%02X", c);
			out += hex;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

/* Handling of one request; returns 0 or an errno, and the argument text for
 * the journal in *args. */
class Request
{
public:
	Request(int dev, unsigned long request, void *arg) : dev_(dev), request_(request), arg_(arg)
	{
	}
	int Run(std::string *args);

private:
	int GetInfo();
	int Erase(Device &d, const erase_info_user &e);
	int LockRange(Device &d, const erase_info_user &e, bool lock);
	int ModifyPartSize(Device &d);
	int ModifyFisEntry();
	int MSysFormat();
	int MSysPartition();
	int MSysGetPartInfo();

	int dev_;
	unsigned long request_;
	void *arg_;
	Flash flash_;
	std::string args_;
};

int Request::Run(std::string *args)
{
	int err = 0;
	if (!arg_ && request_ != MEMMSYSFORMAT)
		return EFAULT;
	if ((err = PlanCall(dev_, RequestName(request_)).err) != 0) {
		*args = "planned";
		return err;
	}
	StateLock lock;
	if (!LoadFlash(&flash_))
		return ENODEV;
	Device *d = flash_.Find(dev_);
	if (!d)
		return ENODEV;
	erase_info_user e{};
	if (request_ == MEMERASE || request_ == MEMLOCK || request_ == MEMUNLOCK) {
		std::memcpy(&e, arg_, sizeof(e));
		char text[64];
		std::snprintf(text, sizeof(text), "0x%X 0x%X", e.start, e.length);
		args_ = text;
	}
	switch (request_) {
	case MEMGETINFO:
		err = GetInfo();
		break;
	case MEMERASE:
		err = Erase(*d, e);
		break;
	case MEMLOCK:
		err = LockRange(*d, e, true);
		break;
	case MEMUNLOCK:
		err = LockRange(*d, e, false);
		break;
	case MEMMODIFYPARTSIZE:
		err = ModifyPartSize(*d);
		break;
	case MEMMODIFYFISENTRY:
		err = ModifyFisEntry();
		break;
	case MEMMSYSFORMAT:
		err = MSysFormat();
		break;
	case MEMMSYSPARTITION:
		err = MSysPartition();
		break;
	default:
		err = MSysGetPartInfo();
		break;
	}
	*args = args_;
	return err;
}

int Request::GetInfo()
{
	Device *d = flash_.Find(dev_);
	mtd_info_user info{};
	info.type = MTD_NORFLASH;
	info.flags = MTD_CAP_NORFLASH;
	info.size = static_cast<uint32_t>(d->size);
	info.erasesize = static_cast<uint32_t>(flash_.erasesize);
	info.writesize = 1;
	std::memcpy(arg_, &info, sizeof(info));
	char text[64];
	std::snprintf(text, sizeof(text), "size=0x%X erasesize=0x%X", info.size, info.erasesize);
	args_ = text;
	return 0;
}

int Request::Erase(Device &d, const erase_info_user &e)
{
	uint64_t E = flash_.erasesize;
	if (e.start % E || e.length % E || uint64_t{e.start} + e.length > d.size)
		return EINVAL;
	Range r{d.start + e.start, e.length};
	if (flash_.Locked(r))
		return EIO;
	JournalCrossings(dev_, "erase", r);
	int fd = Real().open(DevicePath(dev_).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int err = FillFile(fd, e.start, e.length, 0xFF);
	Real().close(fd);
	for (uint64_t a = r.start; !err && a < r.end(); a += E)
		Journal("erase mtd%d 0x%" PRIX64, dev_, a);
	return err;
}

int Request::LockRange(Device &d, const erase_info_user &e, bool lock)
{
	if (uint64_t{e.start} + e.length > d.size)
		return EINVAL;
	/* Chips lock whole erase blocks. */
	uint64_t E = flash_.erasesize;
	uint64_t from = (d.start + e.start) / E * E;
	uint64_t to = (d.start + e.start + e.length + E - 1) / E * E;
	if (lock)
		flash_.Lock({from, to - from});
	else
		flash_.Unlock({from, to - from});
	return SaveFlash(flash_) ? 0 : EIO;
}

int Request::ModifyPartSize(Device &d)
{
	uint32_t w[2];
	std::memcpy(w, arg_, sizeof(w));
	char text[64];
	std::snprintf(text, sizeof(text), "0x%X 0x%X", w[0], w[1]);
	args_ = text;
	uint64_t E = flash_.erasesize;
	if (w[1] == 0 || w[0] % E || w[1] % E)
		return EINVAL;
	d.start = w[0];
	d.size = w[1];
	int err = ResizeFile(dev_, d.size);
	if (err)
		return err;
	return SaveFlash(flash_) ? 0 : EIO;
}

/* The driver rewrites the entry of that name in the directory it is sent
 * to; names compare without regard to case, within their 16 bytes. */
int Request::ModifyFisEntry()
{
	unsigned char rec[28];
	std::memcpy(rec, arg_, sizeof(rec));
	char text[128];
	std::snprintf(text, sizeof(text), "%s 0x%X 0x%X 0x%X", Printable(rec).c_str(),
	              Word(rec + 16), Word(rec + 20), Word(rec + 24));
	args_ = text;
	int fd = Real().open(DevicePath(dev_).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int err = ENOENT;
	unsigned char entry[kFisEntrySize];
	for (off_t off = 0;; off += kFisEntrySize) {
		if (Real().pread(fd, entry, sizeof(entry), off) != sizeof(entry) ||
		    entry[0] == 0xFF)
			break;
		if (strncasecmp(reinterpret_cast<char *>(entry), reinterpret_cast<char *>(rec),
		                kFisNameSize) != 0)
			continue;
		PutWord(entry + 16, Word(rec + 16));
		PutWord(entry + 24, Word(rec + 20));
		PutWord(entry + 32, Word(rec + 24));
		err = Real().pwrite(fd, entry, sizeof(entry), off) == sizeof(entry) ? 0 : EIO;
		break;
	}
	Real().close(fd);
	return err;
}

int Request::MSysFormat()
{
	auto blocks = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg_));
	args_ = std::to_string(blocks);
	if (!flash_.whole || dev_ != 0)
		return ENOTTY;
	if (blocks == 0 || blocks > flash_.blocks)
		return EINVAL;
	/* Set before the partitions go, so a failure half-way still reads as formatted. */
	flash_.formatted = true;
	if (!SaveFlash(flash_))
		return EIO;
	for (auto &d : flash_.devices) {
		d.start = 0;
		d.size = 0;
		if (int err = ResizeFile(d.num, 0))
			return err;
	}
	Journal("format mtd0 %" PRIu64 " blocks", blocks);
	return SaveFlash(flash_) ? 0 : EIO;
}

int Request::MSysPartition()
{
	int32_t counts[MSYS_PARTITION_COUNT];
	std::memcpy(counts, arg_, sizeof(counts));
	for (int32_t c : counts)
		args_ += (args_.empty() ? "" : " ") + std::to_string(c);
	if (!flash_.whole || dev_ != 0)
		return ENOTTY;
	if (!flash_.formatted)
		return EINVAL;
	uint64_t total = 0;
	for (int32_t c : counts) {
		if (c < 0)
			return EINVAL;
		total += static_cast<uint64_t>(c);
	}
	if (total > flash_.blocks)
		return ENOSPC;
	uint64_t start = 0;
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i) {
		Device *d = flash_.Find(i);
		if (!d) {
			flash_.devices.push_back({i, 0, 0});
			d = &flash_.devices.back();
		}
		d->start = start;
		d->size = static_cast<uint64_t>(counts[i]) * flash_.erasesize;
		start += d->size;
		if (int err = ResizeFile(i, d->size))
			return err;
	}
	flash_.formatted = false;
	return SaveFlash(flash_) ? 0 : EIO;
}

/* The data length of a partition: up to its last byte that is not erased. */
uint64_t DataLength(int dev)
{
	int fd = Real().open(DevicePath(dev).c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	uint64_t len = 0, off = 0;
	unsigned char buf[16384];
	for (;;) {
		ssize_t n = Real().pread(fd, buf, sizeof(buf), static_cast<off_t>(off));
		if (n <= 0)
			break;
		for (ssize_t i = 0; i < n; ++i)
			if (buf[i] != 0xFF)
				len = off + static_cast<uint64_t>(i) + 1;
		off += static_cast<uint64_t>(n);
	}
	Real().close(fd);
	return len;
}

int Request::MSysGetPartInfo()
{
	if (!flash_.whole || dev_ != 0)
		return ENOTTY;
	if (flash_.formatted)
		return ENODEV;
	unsigned char out[MSYS_PARTITION_COUNT * 8] = {};
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i) {
		Device *d = flash_.Find(i);
		if (!d)
			continue;
		PutWord(out + 8 * i, static_cast<uint32_t>(d->size));
		PutWord(out + 8 * i + 4, static_cast<uint32_t>(DataLength(i)));
	}
	std::memcpy(arg_, out, sizeof(out));
	return 0;
}

bool Handle(int fd, unsigned long request, void *arg, int *result)
{
	const char *name = RequestName(request);
	if (!name)
		return false;
	int dev = DeviceOfFd(fd);
	if (dev < 0)
		return false;
	std::string args;
	int err = Request(dev, request, arg).Run(&args);
	if (err) {
		Journal("ioctl mtd%d %s %s = -1 %s", dev, name, args.c_str(), ErrnoName(err));
		errno = err;
		*result = -1;
	} else {
		Journal("ioctl mtd%d %s %s = 0", dev, name, args.c_str());
		*result = 0;
	}
	return true;
}

} // namespace
} // namespace sim::mtd

namespace sim
{

bool MtdIoctl(int fd, unsigned long request, void *arg, int *result)
{
	return mtd::Handle(fd, request, arg, result);
}

} // namespace sim

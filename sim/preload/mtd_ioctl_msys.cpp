/* The whole-flash driver's private requests on mtd0: formatting the flash,
 * cutting it into partitions and reporting their sizes and data lengths. */
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "mtd.h"
#include "qelo/flashdrv.h"

namespace sim::mtd
{
namespace
{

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

} // namespace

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

} // namespace sim::mtd

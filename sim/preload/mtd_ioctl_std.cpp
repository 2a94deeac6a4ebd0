/* The standard MTD requests on emulated partitions: the flash's geometry,
 * erasing, and locking and unlocking erase blocks. */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include "mtd.h"

namespace sim::mtd
{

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

} // namespace sim::mtd

/* The partitions of a whole-flash device, as its driver reports them. */
#include "updt/flash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "qelo/flashdrv.h"

namespace
{

uint32_t Word(const unsigned char *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

int UPDTMSysGetPartitionInfo(QELOFISENTRY *pEntries) noexcept
{
	if (!pEntries)
		return -1;
	slib::UniqueFd fd{open("/dev/mtd0", O_RDWR | O_CLOEXEC)};
	if (!fd) {
		syslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__,
		       errno);
		return -1;
	}
	unsigned char pairs[MSYS_PARTITION_COUNT * 8] = {};
	if (ioctl(fd.get(), MEMMSYSGETPARTINFO, pairs) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", __func__,
		       __LINE__, errno);
		return -1;
	}
	uint32_t base = 0;
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i) {
		QELOFISENTRY &e = pEntries[i];
		std::memset(&e, 0, sizeof(e));
		if (i < gcPatchInfo && gPatchInfo[i].part)
			std::memcpy(e.name, gPatchInfo[i].part,
			            strnlen(gPatchInfo[i].part, QELO_FIS_NAME_SIZE));
		e.size = Word(pairs + 8 * i);
		e.data_length = Word(pairs + 8 * i + 4);
		e.flash_base = base;
		base += e.size;
	}
	return MSYS_PARTITION_COUNT;
}

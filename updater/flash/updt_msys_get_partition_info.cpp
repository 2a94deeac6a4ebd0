/* The partitions of a whole-flash device, as its driver reports them. */
#include "updt/flash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "toolkit/byte_order.h"
#include "toolkit/raii.h"
#include "qelo/flashdrv.h"
#include "flash_internal.h"

int UPDTMSysGetPartitionInfo(QELOFISENTRY *pEntries) noexcept
{
	if (!pEntries)
		return -1;
	slib::UniqueFd fd{open(updt::flash::kMtd0, O_RDWR | O_CLOEXEC)};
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
		e.size = slib::LoadLE32(pairs + 8 * i);
		e.data_length = slib::LoadLE32(pairs + 8 * i + 4);
		e.flash_base = base;
		base += e.size;
	}
	return MSYS_PARTITION_COUNT;
}

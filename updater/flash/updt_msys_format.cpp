/* Formatting a whole-flash device and cutting it into partitions. */
#include "updt/flash.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "qelo/flashdrv.h"
#include "flash_internal.h"

int UPDTMSysFormat(const int32_t *pCounts, int count) noexcept
{
	if (!pCounts || count != MSYS_PARTITION_COUNT) {
		syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	unsigned char counts[MSYS_PARTITION_COUNT * 4];
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
		for (int b = 0; b < 4; ++b)
			counts[4 * i + b] = static_cast<unsigned char>(
			        static_cast<uint32_t>(pCounts[i]) >> (8 * b));

	slib::UniqueFd fd{open(updt::flash::kMtd0, O_RDWR | O_CLOEXEC)};
	if (!fd) {
		syslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__,
		       errno);
		return -1;
	}
	/* The block count goes by value. */
	if (ioctl(fd.get(), MEMMSYSFORMAT, static_cast<unsigned long>(MSYS_FORMAT_BLOCKS)) < 0) {
		syslog(LOG_ERR, "%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
		return -1;
	}
	if (ioctl(fd.get(), MEMMSYSPARTITION, counts) < 0) {
		syslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", __func__, __LINE__,
		       errno);
		return -1;
	}
	return 0;
}

/* Moving a partition's borders through the flash driver. */
#include "qelo/mtd.h"

#include <cerrno>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "mtd_internal.h"
#include "qelo/flashdrv.h"

using namespace qelo::mtd;

int QELOMTDModifyPartitionSize(const char *szDev, uint32_t start, uint32_t size) noexcept
{
	if (!szDev) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	unsigned char range[8];
	slib::StoreLE32(range, start);
	slib::StoreLE32(range + 4, size);

	slib::UniqueFd fd{OpenForRequest(__func__, __LINE__, szDev)};
	if (!fd)
		return -1;
	if (Request(fd.get(), MEMMODIFYPARTSIZE, range) < 0) {
		slib::SLIBILog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n",
		               szDev, errno);
		return -1;
	}
	return 0;
}

/* Rewriting one FIS entry through the flash driver. */
#include "qelo/mtd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "mtd_internal.h"
#include "qelo/flashdrv.h"

using namespace qelo::mtd;

int QELOMTDModifyFISEntry(const char *szDev, const QELOFISUPDATE *pUpdate) noexcept
{
	if (!szDev || !pUpdate) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	/* The driver's record: at most 15 name bytes, the 16th always 0. */
	unsigned char rec[28] = {};
	std::memcpy(rec, pUpdate->name, strnlen(pUpdate->name, QELO_FIS_NAME_SIZE - 1));
	slib::StoreLE32(rec + 16, pUpdate->flash_base);
	slib::StoreLE32(rec + 20, pUpdate->size);
	slib::StoreLE32(rec + 24, pUpdate->data_length);

	slib::UniqueFd fd{OpenForRequest(__func__, __LINE__, szDev)};
	if (!fd)
		return -1;
	if (Request(fd.get(), MEMMODIFYFISENTRY, rec) < 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n",
		               __func__, szDev, errno);
		return -1;
	}
	return 0;
}

/* Erasing a whole partition. */
#include "qelo/mtd.h"

#include <cerrno>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "mtd_internal.h"

using namespace qelo::mtd;

int QELOMTDErasePartition(const char *szDev) noexcept
{
	if (!szDev) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	slib::UniqueFd fd{OpenForRequest(__func__, __LINE__, szDev)};
	if (!fd)
		return -1;
	mtd_info_user info{};
	if (InfoForRequest(__func__, __LINE__, szDev, fd.get(), &info) < 0)
		return -1;
	erase_info_user range{0, info.size};
	if (Request(fd.get(), MEMERASE, &range) < 0) {
		slib::SLIBILog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDev,
		               errno);
		return -1;
	}
	return 0;
}

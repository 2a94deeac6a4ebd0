/* Locking or unlocking a whole partition. */
#include "qelo/mtd.h"

#include <cerrno>

#include "core/internal/log.h"
#include "core/internal/raii.h"
#include "mtd_internal.h"

using namespace qelo::mtd;

int QELOMTDILock(const char *szDev, int fLock) noexcept
{
	if (!szDev) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	slib::UniqueFd fd{OpenForRequest(__func__, __LINE__, szDev)};
	if (!fd)
		return -1;
	return LockOpenDevice(__func__, szDev, fd.get(), fLock == 1);
}

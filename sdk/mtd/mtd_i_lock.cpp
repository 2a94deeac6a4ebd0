/* Locking or unlocking a whole partition. */
#include "qelo/mtd.h"

#include <cerrno>
#include <fcntl.h>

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
	slib::UniqueFd fd{OpenDevice(szDev, O_RDWR)};
	if (!fd) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__,
		               __LINE__, szDev, errno);
		return -1;
	}
	return LockOpenDevice(__func__, szDev, fd.get(), fLock == 1);
}

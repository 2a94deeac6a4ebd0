/* Reading a partition's geometry. */
#include "qelo/mtd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "mtd_internal.h"

using namespace qelo::mtd;

static_assert(sizeof(mtd_info_user) == 32, "MEMGETINFO fills 32 bytes");

int QELOMTDGetDeviceInfo(const char *szDev, void *pBuf, int cbBuf) noexcept
{
	if (!szDev || !pBuf || cbBuf < static_cast<int>(sizeof(mtd_info_user))) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
	slib::UniqueFd fd{OpenDevice(szDev, O_RDONLY)};
	if (!fd) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__,
		               __LINE__, errno);
		return -1;
	}
	if (Request(fd.get(), MEMGETINFO, pBuf) < 0) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__,
		               __LINE__, errno);
		return -1;
	}
	return 0;
}

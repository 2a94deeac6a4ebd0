#include "qelo/crontab.h"

#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "schedule_remove";
}

int QELOScheduleRemove(const char *szCommand) noexcept
{
	if (!szCommand)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (QELOCrontabUpdate(szCommand, nullptr) < 0) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab",
		               "QELOScheduleRemove", __LINE__);
		return -1;
	}
	return 0;
}

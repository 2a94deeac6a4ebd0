#include "qelo/timedate.h"

#include <ctime>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "time_date_get";
}

int QELOTimeDateGet(QELOTIMEDATE *pTime) noexcept
{
	std::time_t now = std::time(nullptr);
	struct tm local;
	if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
		return SLIB_FAIL(ERR_TIME_FAILED);
	pTime->iYear = local.tm_year + 1900;
	pTime->iMonth = local.tm_mon + 1;
	pTime->iDay = local.tm_mday;
	pTime->iHour = local.tm_hour;
	pTime->iMinute = local.tm_min;
	pTime->iSecond = local.tm_sec;
	return 0;
}

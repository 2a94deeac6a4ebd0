#include "qelo/crontab.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{

constexpr char kSrc[] = "schedule_set";
constexpr char kFunc[] = "QELOScheduleSet";

bool InRange(int v, int lo, int hi)
{
	return v >= lo && v <= hi;
}

std::string WeekDays(unsigned mask)
{
	if (mask == 0x7F)
		return "*";
	std::string days;
	for (int day = 0; day <= 6; day++) {
		if (!(mask & (1u << day)))
			continue;
		if (!days.empty())
			days += ',';
		days += std::to_string(day);
	}
	return days;
}

std::string Hours(const QELOSCHEDULE &s)
{
	if (s.iHourStep == 0 || s.iHourStart == s.iHourEnd)
		return std::to_string(s.iHourStart);
	return std::to_string(s.iHourStart) + '-' + std::to_string(s.iHourEnd) + '/' +
	       std::to_string(s.iHourStep);
}

} // namespace

int QELOScheduleSet(PQELOSCHEDULE pSched) noexcept
{
	if (!pSched) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		slib::SLIBILog(LOG_ERR, "%s(%d): PQELOSCHEDULE is NULL", kFunc, __LINE__);
		return -1;
	}
	const QELOSCHEDULE &s = *pSched;
	if (!(s.uWeekDayMask & 0x7F) || !InRange(s.iHourStart, 0, 23) ||
	    !InRange(s.iHourEnd, 0, 23) || s.iHourStart > s.iHourEnd ||
	    !InRange(s.iHourStep, 0, 23) || !InRange(s.iMinute, 0, 59)) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		slib::SLIBILog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%.1023s", kFunc,
		               __LINE__, s.iHourStart, s.iMinute, s.iHourStep, s.iHourEnd,
		               s.szCommand);
		return -1;
	}
	/* The command field need not be terminated by a careless caller. */
	std::string command(s.szCommand, strnlen(s.szCommand, sizeof(s.szCommand)));
	std::string line = std::to_string(s.iMinute) + '\t' + Hours(s) + "\t*\t*\t" +
	                   WeekDays(s.uWeekDayMask) + "\troot\t" + command;
	if (QELOCrontabUpdate(command.c_str(), line.c_str()) < 0) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", kFunc,
		               __LINE__);
		return -1;
	}
	return 0;
}

#include "qelo/crontab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <syslog.h>

#include "crontab_internal.h"
#include "internal/log.h"
#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"

namespace
{

constexpr char kSrc[] = "schedule_get";
constexpr char kFunc[] = "QELOScheduleGet";

/* "*" or day numbers joined by ','; a number that is no weekday is logged
 * and skipped, 7 (Sunday again) silently, text reads as 0. */
unsigned WeekDayMask(const char *field)
{
	if (std::strcmp(field, "*") == 0)
		return 0x7F;
	unsigned mask = 0;
	std::string_view rest = field;
	for (;;) {
		size_t comma = rest.find(',');
		std::string item(rest.substr(0, comma));
		int day = std::atoi(item.c_str());
		if (day >= 0 && day <= 6)
			mask |= 1u << day;
		else if (day != 7)
			slib::SLIBILog(LOG_ERR, "%s(%d): wday field exceeded. : %d", kFunc,
			               __LINE__, day);
		if (comma == std::string_view::npos)
			return mask;
		rest.remove_prefix(comma + 1);
	}
}

/* "%d" (one or two characters) or "%d-%d/%d"; -1 for anything else. */
int ParseHours(const char *field, QELOSCHEDULE &s)
{
	if (std::strchr(field, '-') && std::strchr(field, '/')) {
		if (std::sscanf(field, "%d-%d/%d", &s.iHourStart, &s.iHourEnd, &s.iHourStep) == 3)
			return 0;
	} else if (std::strlen(field) <= 2) {
		s.iHourStart = s.iHourEnd = std::atoi(field);
		s.iHourStep = 0;
		return 0;
	}
	slib::SLIBILog(LOG_ERR, "%s(%d): hour field format error. : %s", kFunc, __LINE__, field);
	return -1;
}

bool InRange(int v)
{
	return v >= 0 && v <= 23;
}

/* The first line that runs szCommand, into line: 1, 0 when there is none,
 * -1 with the code (a missing crontab too). */
int FindLine(const char *szCommand, char *line, size_t size)
{
	slib::StdioFile in{slib::SLIBIFopenRegular(slib::kCrontab, O_RDONLY | O_NOFOLLOW)};
	if (!in)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader lines(in.get());
	for (std::string_view text; lines.Next(&text);) {
		if (!qelo::CrontabLineRuns(text.substr(0, text.find('\0')), szCommand))
			continue;
		if (text.size() >= size)
			return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
		std::memcpy(line, text.data(), text.size());
		line[text.size()] = '\0';
		return 1;
	}
	return lines.Failed() ? SLIB_FAIL(ERR_READ_FAILED) : 0;
}

} // namespace

int QELOScheduleGet(const char *szCommand, PQELOSCHEDULE pSched) noexcept
{
	/* An empty command is part of every line: it names no job. */
	if (!szCommand || !*szCommand || !pSched)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	QELOSCHEDULE &s = *pSched;
	std::memset(s.szCommand, 0, sizeof(s.szCommand));

	char line[1024];
	int found = FindLine(szCommand, line, sizeof line);
	if (found < 0) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab",
		               kFunc, __LINE__);
		return -1;
	}
	if (found == 0) {
		SLIBErrSet(ERR_NOT_FOUND, kSrc, __LINE__);
		return 0;
	}

	char hours[20] = {}, days[20] = {};
	int command_at = -1;
	(void) std::sscanf(line, "%d\t%19s\t*\t*\t%19s\troot\t%n", &s.iMinute, hours, days,
	                   &command_at);
	if (!*hours || !*days) {
		slib::SLIBILog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ",
		               kFunc, __LINE__);
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	if (command_at > 0)
		std::snprintf(s.szCommand, sizeof(s.szCommand), "%s", line + command_at);

	s.uWeekDayMask = WeekDayMask(days);
	if (ParseHours(hours, s) < 0)
		return SLIB_FAIL(ERR_BAD_RECORD);
	if (!InRange(s.iHourStart) || !InRange(s.iHourEnd) || !InRange(s.iHourStep)) {
		slib::SLIBILog(LOG_ERR, "%s(%d): hour field exceeded. : ", kFunc, __LINE__);
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	s.cRunPerDay = s.iHourStep == 0 ? 1 : (s.iHourEnd - s.iHourStart) / s.iHourStep + 1;
	return 1;
}

/* Scheduled commands in /etc/crontab and the cron daemon's signal. Every
 * test runs inside the sandbox, with a recording daemon as crond. */
#include "qelo/crontab.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/daemon.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RecordingDaemon;
using qelo::test::RunInside;
using qelo::test::WriteFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr char kCrontab[] = "/etc/crontab";
constexpr char kHead[] = "# system jobs\n"
                         "SHELL=/bin/sh\n"
                         "0\t3\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool\n";

QELOSCHEDULE Schedule(unsigned mask, int start, int step, int end, int minute, const char *command)
{
	QELOSCHEDULE s{};
	s.uWeekDayMask = mask;
	s.iHourStart = start;
	s.iHourStep = step;
	s.iHourEnd = end;
	s.iMinute = minute;
	std::snprintf(s.szCommand, sizeof(s.szCommand), "%s", command);
	return s;
}

TEST(Schedule, SetWritesTheLineAndGetReadsItBack)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		EXPECT_THAT(log, Not(HasSubstr("Failed")));
		return;
	}
	WriteFile(kCrontab, kHead);
	RecordingDaemon crond("/var/run/crond.pid");
	const struct {
		QELOSCHEDULE in;
		const char *line;
		unsigned mask;
		int start, step, end, runs;
	} cases[] = {
	        {Schedule(0x7F, 3, 0, 3, 30, "/bin/a"), "30\t3\t*\t*\t*\troot\t/bin/a", 0x7F, 3, 0,
	         3, 1},
	        {Schedule(0x22, 8, 4, 20, 0, "/bin/b -x"), "0\t8-20/4\t*\t*\t1,5\troot\t/bin/b -x",
	         0x22, 8, 4, 20, 4},
	        /* A step over a single hour is one run at that hour. */
	        /* Only 0x7F is "*"; a bit above Saturday is dropped. */
	        {Schedule(0xFF, 7, 6, 7, 5, "/bin/c"), "5\t7\t*\t*\t0,1,2,3,4,5,6\troot\t/bin/c",
	         0x7F, 7, 0, 7, 1},
	        {Schedule(0x1C1, 0, 23, 23, 59, "/bin/d"), "59\t0-23/23\t*\t*\t0,6\troot\t/bin/d",
	         0x41, 0, 23, 23, 2},
	};
	std::string want = kHead;
	size_t sent = 0;
	for (auto c : cases) {
		SCOPED_TRACE(c.line);
		ASSERT_EQ(QELOScheduleSet(&c.in), 0);
		EXPECT_TRUE(crond.WaitForSignals(++sent));
		want += std::string(c.line) + "\n";
		EXPECT_EQ(ReadFile(kCrontab), want);

		QELOSCHEDULE got;
		std::memset(&got, 0x55, sizeof(got));
		ASSERT_EQ(QELOScheduleGet(c.in.szCommand, &got), 1);
		EXPECT_EQ(got.uWeekDayMask, c.mask);
		EXPECT_EQ(got.iHourStart, c.start);
		EXPECT_EQ(got.iHourStep, c.step);
		EXPECT_EQ(got.iHourEnd, c.end);
		EXPECT_EQ(got.iMinute, c.in.iMinute);
		EXPECT_EQ(got.cRunPerDay, c.runs);
		EXPECT_STREQ(got.szCommand, c.in.szCommand);
	}
	EXPECT_EQ(crond.Signals(), std::vector<int>(std::size(cases), SIGHUP));
}

TEST(Schedule, SetReplacesInPlaceAndRemoveDeletes)
{
	if (!InSandbox()) {
		RunInside({"base"});
		return;
	}
	WriteFile(kCrontab, std::string(kHead) + "10\t1\t*\t*\t2\troot\t/bin/job -a \"x\"\n" +
	                            "0\t0\t*\t*\t*\troot\t/bin/last\n");
	RecordingDaemon crond("/var/run/crond.pid");
	auto s = Schedule(0x7F, 2, 0, 2, 15, "/bin/job -a \"x\"");
	ASSERT_EQ(QELOScheduleSet(&s), 0);
	EXPECT_TRUE(crond.WaitForSignals(1));
	EXPECT_EQ(ReadFile(kCrontab), std::string(kHead) +
	                                      "15\t2\t*\t*\t*\troot\t/bin/job -a \"x\"\n" +
	                                      "0\t0\t*\t*\t*\troot\t/bin/last\n");
	ASSERT_EQ(QELOScheduleRemove("/bin/job -a \"x\""), 0);
	EXPECT_TRUE(crond.WaitForSignals(2));
	EXPECT_EQ(ReadFile(kCrontab), std::string(kHead) + "0\t0\t*\t*\t*\troot\t/bin/last\n");
	/* A command without a line: nothing to remove, the daemon told all the same. */
	ASSERT_EQ(QELOScheduleRemove("/bin/none"), 0);
	EXPECT_EQ(crond.Signals(), std::vector<int>(3, SIGHUP));
}

/* A line is a command's only where the command stands in it whole: a
 * program's line is never taken for another whose name begins with it,
 * while a line that runs the program with arguments stays its own. */
TEST(Schedule, ALineIsTheCommandsOnlyWhereItStandsWhole)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile(kCrontab, kHead);
	auto photos = Schedule(0x7F, 5, 0, 5, 0, "/usr/bin/backup-photos");
	auto backup = Schedule(0x7F, 6, 0, 6, 0, "/usr/bin/backup");
	ASSERT_EQ(QELOScheduleSet(&photos), 0);
	ASSERT_EQ(QELOScheduleSet(&backup), 0);
	const std::string both = std::string(kHead) +
	                         "0\t5\t*\t*\t*\troot\t/usr/bin/backup-photos\n"
	                         "0\t6\t*\t*\t*\troot\t/usr/bin/backup\n";
	EXPECT_EQ(ReadFile(kCrontab), both);
	QELOSCHEDULE got{};
	ASSERT_EQ(QELOScheduleGet("/usr/bin/backup", &got), 1);
	EXPECT_EQ(got.iHourStart, 6);
	ASSERT_EQ(QELOScheduleRemove("/usr/bin/backup"), 0);
	EXPECT_EQ(ReadFile(kCrontab),
	          std::string(kHead) + "0\t5\t*\t*\t*\troot\t/usr/bin/backup-photos\n");

	const struct {
		const char *line;
		bool runs;
	} lines[] = {
	        {"1\t2\t*\t*\t*\troot\t/usr/bin/backup -a \"x\"", true},
	        {"1 2 * * * root /usr/bin/backup", true},
	        {"1\t2\t*\t*\t*\troot\t/usr/bin/backup.sh", false},
	        {"1\t2\t*\t*\t*\troot\t/opt/usr/bin/backup", false},
	        {"1\t2\t*\t*\t*\troot\tnice /usr/bin/backup", true},
	        {"#1\t2\t*\t*\t*\troot\t/usr/bin/backup", false},
	};
	for (const auto &l : lines) {
		SCOPED_TRACE(l.line);
		WriteFile(kCrontab, std::string(kHead) + l.line + "\n");
		EXPECT_EQ(QELOScheduleGet("/usr/bin/backup", &got), l.runs ? 1 : 0);
		ASSERT_EQ(QELOScheduleRemove("/usr/bin/backup"), 0);
		EXPECT_EQ(ReadFile(kCrontab),
		          l.runs ? std::string(kHead) : std::string(kHead) + l.line + "\n");
	}
}

TEST(Schedule, BadRecordsAndCommandsChangeNothing)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		EXPECT_THAT(log, HasSubstr("QELOScheduleSet(")); /* "time or command error" */
		EXPECT_THAT(log, HasSubstr("time or command error 0,60,0,0,/bin/a"));
		EXPECT_THAT(log, HasSubstr("PQELOSCHEDULE is NULL"));
		return;
	}
	WriteFile(kCrontab, kHead);
	RecordingDaemon crond("/var/run/crond.pid");
	QELOSCHEDULE bad[] = {
	        Schedule(0x80, 1, 0, 1, 0, "/bin/a"),
	        Schedule(0x7F, 0, 0, 0, 60, "/bin/a"),
	        Schedule(0x7F, 5, 1, 4, 0, "/bin/a"),
	        Schedule(0x7F, -1, 0, 4, 0, "/bin/a"),
	        Schedule(0x7F, 1, 24, 4, 0, "/bin/a"),
	        Schedule(0x7F, 1, 0, 24, 0, "/bin/a"),
	        Schedule(0x7F, 1, 0, 1, -1, "/bin/a"),
	        /* An empty command is part of every line; a line feed adds a job. */
	        Schedule(0x7F, 1, 0, 1, 0, ""),
	        Schedule(0x7F, 1, 0, 1, 0, "/bin/a\n* * * * * root /bin/evil"),
	};
	for (auto &s : bad) {
		SCOPED_TRACE(s.szCommand);
		EXPECT_EQ(QELOScheduleSet(&s), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELOScheduleSet(nullptr), -1);
	for (const char *cmd : {"", "ntpdate\n", static_cast<const char *>(nullptr)}) {
		EXPECT_EQ(QELOScheduleRemove(cmd), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELOCrontabUpdate("", "0\t0\t*\t*\t*\troot\tx"), -1);
	EXPECT_EQ(ReadFile(kCrontab), kHead);
	EXPECT_TRUE(crond.Signals().empty());
}

TEST(Schedule, GetReadsTheFieldsAsTheCronDaemonWritesThem)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		EXPECT_THAT(log, HasSubstr("wday field exceeded. : 9"));
		EXPECT_THAT(log, HasSubstr("hour field format error. : 3-5"));
		EXPECT_THAT(log, HasSubstr("hour field exceeded."));
		return;
	}
	const struct {
		const char *hours, *days;
		int result;
		unsigned mask;
		int start, step, end;
	} cases[] = {
	        {"4", "1,1,3", 1, 0x0A, 4, 0, 4},   /* a repeated day counts once */
	        {"12", "0,7", 1, 0x01, 12, 0, 12},  /* 7 is Sunday again, ignored */
	        {"1", "9", 1, 0x00, 1, 0, 1},       /* no weekday, logged */
	        {"1", "x,2", 1, 0x05, 1, 0, 1},     /* text reads as Sunday */
	        {"3-5", "*", -1, 0x7F, 0, 0, 0},    /* a range needs its step */
	        {"8/4-20", "*", -1, 0x7F, 0, 0, 0}, /* only one number read */
	        {"123", "*", -1, 0x7F, 0, 0, 0},    {"24", "*", -1, 0x7F, 24, 0, 24},
	        {"9-3/2", "*", 1, 0x7F, 9, 2, 3}, /* order is not checked on reading */
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.hours) + " " + c.days);
		WriteFile(kCrontab, std::string("#0\t1\t*\t*\t*\troot\t/bin/job\n7\t") + c.hours +
		                            "\t*\t*\t" + c.days + "\troot\t/bin/job --all\n");
		QELOSCHEDULE got{};
		ASSERT_EQ(QELOScheduleGet("/bin/job", &got), c.result);
		if (c.result == 1) {
			EXPECT_EQ(got.uWeekDayMask, c.mask);
			EXPECT_EQ(got.iHourStart, c.start);
			EXPECT_EQ(got.iHourStep, c.step);
			EXPECT_EQ(got.iHourEnd, c.end);
			EXPECT_EQ(got.iMinute, 7);
			EXPECT_STREQ(got.szCommand, "/bin/job --all");
		}
	}
	QELOSCHEDULE got{};
	EXPECT_EQ(QELOScheduleGet("/bin/other", &got), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	/* An empty command would match the first job's line. */
	for (const char *cmd : {"", static_cast<const char *>(nullptr)}) {
		EXPECT_EQ(QELOScheduleGet(cmd, &got), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	WriteFile(kCrontab, "7\t/bin/job\n");
	EXPECT_EQ(QELOScheduleGet("/bin/job", &got), -1);
	EXPECT_EQ(QELOScheduleGet("/bin/job", nullptr), -1);
}

TEST(Schedule, PidFileIsReadNotRunAndLowPidsAreNeverSignalled)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		size_t n = 0;
		for (size_t at = 0; (at = log.find("Failed to hup crond", at)) != std::string::npos;
		     at++)
			n++;
		EXPECT_EQ(n, 5u) << log;
		return;
	}
	WriteFile(kCrontab, kHead);
	/* Another daemon stands by: a pid of -1 or 0 would reach it too. */
	RecordingDaemon other("/var/run/scemd.pid");
	auto s = Schedule(0x7F, 1, 0, 1, 0, "/bin/job");
	for (const char *pid : {"-1\n", "0\n", "1\n", "`kill -HUP -1`\n"}) {
		SCOPED_TRACE(pid);
		WriteFile("/var/run/crond.pid", pid);
		EXPECT_EQ(QELOScheduleSet(&s), 0);
	}
	unlink("/var/run/crond.pid");
	EXPECT_EQ(QELOScheduleSet(&s), 0);
	EXPECT_EQ(ReadFile(kCrontab), std::string(kHead) + "0\t1\t*\t*\t*\troot\t/bin/job\n");
	EXPECT_TRUE(other.Signals().empty());
}

/* The lines of text, sorted. */
std::vector<std::string> SortedLines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	std::sort(lines.begin(), lines.end());
	return lines;
}

/* One process replaces its own line over and over while three others add
 * lines: every change that returned 0 is in the crontab afterwards. */
TEST(Schedule, ConcurrentWritersLoseNoLine)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile(kCrontab, kHead);
	constexpr int kWriters = 4, kChanges = 50;
	ASSERT_TRUE(qelo::test::InChildren(kWriters, [](int k) {
		for (int i = 0; i < kChanges; i++) {
			std::string cmd =
			        k == 0 ? "/bin/own" : "/bin/job " + std::to_string(k * 100 + i);
			auto s = Schedule(0x7F, 1, 0, 1, k == 0 ? i : 0, cmd.c_str());
			if (QELOScheduleSet(&s) != 0)
				return false;
		}
		return true;
	}));
	std::string want = std::string(kHead) + "49\t1\t*\t*\t*\troot\t/bin/own\n";
	for (int k = 1; k < kWriters; k++)
		for (int i = 0; i < kChanges; i++)
			want += "0\t1\t*\t*\t*\troot\t/bin/job " + std::to_string(k * 100 + i) +
			        "\n";
	EXPECT_EQ(SortedLines(ReadFile(kCrontab)), SortedLines(want));
}

} // namespace

/* The error record, the error log and the reallocation helper. */
#include "slib/err.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

TEST(ErrRecord, StartsEmptyAndSurvivesSuccess)
{
	EXPECT_EQ(SLIBErrGet(), 0);
	EXPECT_EQ(SLIBErrGetFile(), nullptr);
	SLIBErrSet(ERR_NOT_FOUND, "err_test", 42);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	EXPECT_STREQ(SLIBErrGetFile(), "err_test");
	EXPECT_EQ(SLIBErrGetLine(), 42);
	/* A later success leaves the failure's code. */
	void *p = SLIBMemReallocOrFree(nullptr, 16);
	SLIBMemReallocOrFree(p, 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
}

TEST(ErrRecord, SetCodeHasNoFileOrLine)
{
	SLIBErrSet(ERR_IO, "err_test", 7);
	SLIBErrSetCode(ERR_SYSTEM);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(SLIBErrGetFile(), nullptr);
	EXPECT_EQ(SLIBErrGetLine(), 0);
}

TEST(ErrRecord, BacktracePrintsFramesOfTheLastFailure)
{
	/* Many failures in a row hold one backtrace at a time: under the
	 * sanitizer build a leaked symbols array fails the run. */
	for (int i = 0; i < 100; i++)
		SLIBErrSet(ERR_NOT_FOUND, "err_test", i);
	testing::internal::CaptureStdout();
	SLIBErrBacktracePrint();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_FALSE(out.empty());
	EXPECT_EQ(out.back(), '\n');
}

/* Each frame goes to syslog, one message a frame; with no failure recorded
 * there is nothing to log. Syslog is read in the sandbox. */
TEST(ErrRecord, BacktraceLogSendsEachFrameToSyslog)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		std::string log = qelo::test::RunInside(sb);
		size_t marker = log.find("no failure yet");
		ASSERT_NE(marker, std::string::npos) << log;
		size_t first = log.find("core_err_test(");
		ASSERT_NE(first, std::string::npos) << log;
		EXPECT_GT(first, marker) << log;
		EXPECT_NE(log.find("core_err_test(", first + 1), std::string::npos) << log;
		return;
	}
	SLIBErrBacktraceLog();
	syslog(LOG_ERR, "no failure yet");
	SLIBErrSet(ERR_NOT_FOUND, "err_test", 1);
	SLIBErrBacktraceLog();
}

TEST(ErrorLog, AppendsTextVerbatim)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("log");
	ASSERT_EQ(SLIBErrorLogSet(path.c_str(), "100%s done %d"), 0);
	ASSERT_EQ(SLIBErrorLogSet(path.c_str(), "second"), 0);
	EXPECT_EQ(qelo::test::ReadFile(path), "100%s done %d\nsecond\n");
}

TEST(ErrorLog, Failures)
{
	qelo::test::TempDir dir;
	EXPECT_EQ(SLIBErrorLogSet(nullptr, "x"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBErrorLogSet(dir.Path("log").c_str(), nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBErrorLogSet(dir.Path("missing/log").c_str(), "x"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
}

TEST(ErrorLog, FullDiskIsAFailure)
{
	/* The file size limit makes the write fail part way without root
	 * tricks; the part written is cut off again. */
	qelo::test::TempDir dir;
	std::string path = dir.Path("log");
	qelo::test::WriteFile(path, "old\n");
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(8, [&] {
		return SLIBErrorLogSet(path.c_str(), "more than four bytes") == -1 &&
		       SLIBErrGet() == ERR_WRITE_FAILED;
	}));
	EXPECT_EQ(qelo::test::ReadFile(path), "old\n");
}

TEST(ErrorLog, ClearEmptiesOrCreates)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("log");
	SLIBErrorLogClear(path.c_str());
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 0);
	ASSERT_EQ(SLIBErrorLogSet(path.c_str(), "line"), 0);
	SLIBErrorLogClear(path.c_str());
	EXPECT_EQ(qelo::test::ReadFile(path), "");

	SLIBErrSetCode(ERR_IO);
	SLIBErrorLogClear(dir.Path("missing/log").c_str());
	SLIBErrorLogClear(nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_IO);
}

TEST(MemReallocOrFree, NullResultAlwaysFreesTheBlock)
{
	EXPECT_EQ(SLIBMemReallocOrFree(nullptr, 0), nullptr);
	void *p = SLIBMemReallocOrFree(nullptr, 8);
	ASSERT_NE(p, nullptr);
	std::memcpy(p, "abcdefg", 8);
	p = SLIBMemReallocOrFree(p, 4096);
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(static_cast<char *>(p), "abcdefg");
	/* Size 0 frees: the sanitizer build would report the block as leaked. */
	EXPECT_EQ(SLIBMemReallocOrFree(p, 0), nullptr);
}

} // namespace

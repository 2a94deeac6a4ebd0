/* The stand-in's answers to the appliance kernel's own calls 401 and 405,
 * its uptime, and the journal of those calls. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "qelo/flashdrv.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

struct Outcome {
	long result;
	int err; /* errno when result is -1 */
};

Outcome Call(long number, long arg)
{
	errno = 0;
	long r = syscall(number, arg);
	return {r, r < 0 ? errno : 0};
}

struct Case {
	const char *name, *conf;
	Outcome query;
	uint32_t word; /* bit 0: whole-flash device */
	Outcome reserve, release;
	long uptime; /* -1: the real one */
};

const Case kCases[] = {
        {"NoConf", "", {0, 0}, 0, {0, 0}, {0, 0}, -1},
        {"WholeFlash", "whole_flash=1\nuptime=301\n", {0, 0}, 1, {0, 0}, {0, 0}, 301},
        {"QueryFails", "msys_query_errno=EIO\nwhole_flash=1\n", {-1, EIO}, 0, {0, 0}, {0, 0}, -1},
        {"OldKernel",
         "buffer_reserve_errno=ENOSYS\nbuffer_release_errno=38\n",
         {0, 0},
         0,
         {-1, ENOSYS},
         {-1, ENOSYS},
         -1},
        {"NoBuffer",
         "# reserve only\nbuffer_reserve_errno = \"ENOMEM\"\n uptime=7\n",
         {0, 0},
         0,
         {-1, ENOMEM},
         {0, 0},
         7},
};

TEST(StandinKernel, AnswersFromKernelConf)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		/* One journal line per call, in the order made. */
		std::string journal = sb.Read("/sim/kernel.journal");
		EXPECT_THAT(journal, testing::StartsWith("401 -> 0 word=0\n405 1 -> 0\n405 0 -> 0\n"
		                                         "sysinfo -> 0 uptime="));
		EXPECT_THAT(journal, testing::HasSubstr("401 -> -1 errno=5\n"));
		EXPECT_THAT(journal, testing::EndsWith("405 1 -> -1 errno=12\n405 0 -> 0\n"
		                                       "sysinfo -> 0 uptime=7\n"));
		return;
	}
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		WriteFile("/sim/kernel.conf", c.conf);
		uint32_t word = 0xFFFFFFF0;
		errno = 0;
		long r = syscall(SYS_MTD_MSYS_QUERY, &word);
		EXPECT_EQ(r, c.query.result);
		EXPECT_EQ(r < 0 ? errno : 0, c.query.err);
		if (r == 0) {
			EXPECT_EQ(word, c.word);
		}

		Outcome reserve = Call(SYS_MTD_DRIVER_BUFFER, 1);
		EXPECT_EQ(reserve.result, c.reserve.result);
		EXPECT_EQ(reserve.err, c.reserve.err);
		Outcome release = Call(SYS_MTD_DRIVER_BUFFER, 0);
		EXPECT_EQ(release.result, c.release.result);
		EXPECT_EQ(release.err, c.release.err);

		struct sysinfo info = {};
		ASSERT_EQ(sysinfo(&info), 0);
		if (c.uptime >= 0) {
			EXPECT_EQ(info.uptime, c.uptime);
		}
		EXPECT_GT(info.totalram, 0u) << "the other figures are the real ones";
	}
}

TEST(StandinKernel, SysinfoCanFail)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/sim/kernel.conf", "sysinfo_errno=EFAULT\n");
		qelo::test::RunInside(sb);
		EXPECT_EQ(sb.Read("/sim/kernel.journal"), "sysinfo -> -1 errno=14\n");
		return;
	}
	struct sysinfo info = {};
	EXPECT_EQ(sysinfo(&info), -1);
	EXPECT_EQ(errno, EFAULT);
}

TEST(StandinKernel, OtherCallsReachTheKernel)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_FALSE(sb.Exists("/sim/kernel.journal"));
		return;
	}
	EXPECT_EQ(syscall(SYS_getpid), getpid());
	/* All six arguments are passed on. */
	long p = syscall(SYS_mmap, 0L, 4096L, long{PROT_READ | PROT_WRITE},
	                 long{MAP_PRIVATE | MAP_ANONYMOUS}, -1L, 0L);
	ASSERT_NE(p, -1L);
	*reinterpret_cast<volatile char *>(p) = 1;
	EXPECT_EQ(munmap(reinterpret_cast<void *>(p), 4096), 0);
	errno = 0;
	EXPECT_EQ(syscall(SYS_close, -1), -1);
	EXPECT_EQ(errno, EBADF);
}

} // namespace

/* The readiness step: the settings keys it reads and the message file it
 * writes for codes 23 and 24. Runs in the sandbox (fixed paths). */
#include <gtest/gtest.h>

#include <string>

#include "driver/driver_internal.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"
#include "updt/status.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

constexpr char kReboot[] = "To perform upgrade task, you have to REBOOT your Ostrabox first.";
constexpr char kRebootNow[] = "Please reboot the system and upgrade immediately.";

std::string MessageLine(const char *text)
{
	return std::string("extramsg=\"") + text + "\"\n";
}

void WriteKernelConf(const char *reserve_errno, int uptime)
{
	WriteFile("/sim/kernel.conf",
	          std::string("whole_flash=0\nmsys_query_errno=0\n") +
	                  "buffer_reserve_errno=" + reserve_errno +
	                  "\nbuffer_release_errno=0\nuptime=" + std::to_string(uptime) + "\n");
}

struct ReadinessCase {
	const char *name;
	const char *support_mtu; /* in /etc.defaults/qeloinfo.conf */
	const char *eth0_mtu;    /* in /etc/qeloinfo.conf */
	int new_kernel;
	const char *reserve_errno;
	int uptime;
	int want_code;
	const char *want_saved_mtu;
	const char *want_message; /* nullptr: no message file */
};
constexpr ReadinessCase kCases[] = {
        {"MtuKeysRead", "\"yes\"", "\"9000\"", 1, "0", 95, 0, "9000", nullptr},
        {"MtuAlready1500", "YES", "1500", 1, "0", 95, 0, "1500", nullptr},
        {"NoMtuSupport", "\"no\"", "\"9000\"", 1, "0", 95, 0, "", nullptr},
        {"KernelWithoutBufferCall", "no", "1500", 1, "ENOSYS", 95, 0, "", nullptr},
        {"BufferRefused", "no", "1500", 1, "EIO", 95, UPDT_ERROR_MEMORY, "", kRebootNow},
        {"OldKernelFreshBoot", "no", "1500", 0, "0", 300, 0, "", nullptr},
        {"OldKernelUpTooLong", "no", "1500", 0, "0", 301, UPDT_ERROR_REBOOT, "", kReboot},
};

TEST(Readiness, ReadsTheMtuKeysAndLeavesTheMessage)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		return;
	}
	gfSingleDisk = 0;
	gfNoInitrd = 0;
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		WriteFile("/etc.defaults/qeloinfo.conf",
		          std::string("supportMTU=") + c.support_mtu + "\n");
		WriteFile("/etc/qeloinfo.conf",
		          std::string("hostname=qelobox\neth0_mtu=") + c.eth0_mtu + "\n");
		WriteKernelConf(c.reserve_errno, c.uptime);
		unlink(UPDT_MESSAGE_FILE);
		gfNewKernel = c.new_kernel;
		gszSavedEth0Mtu[0] = '\0';

		updt::Run run;
		updt::CheckReadiness(run);
		EXPECT_EQ(run.code, c.want_code);
		EXPECT_STREQ(run.saved_mtu, c.want_saved_mtu);
		/* The user's value stands for the stage only while eth0 is lowered. */
		EXPECT_STREQ(gszSavedEth0Mtu, run.mtu_set ? c.want_saved_mtu : "");
		EXPECT_EQ(run.mtu_set, std::string(c.name) == "MtuKeysRead");
		if (c.want_message) {
			EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), MessageLine(c.want_message));
		} else {
			EXPECT_NE(access(UPDT_MESSAGE_FILE, F_OK), 0);
		}
	}
}

TEST(Readiness, MessageReplacesAnEarlierOne)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(UPDT_MESSAGE_FILE, "extramsg=\"an earlier run\"\nextramsg=\"twice\"\n");
		qelo::test::RunInside(sb);
		EXPECT_EQ(sb.Read(UPDT_MESSAGE_FILE), MessageLine(kRebootNow));
		return;
	}
	EXPECT_EQ(UPDTSetExtraMessage(kRebootNow), 0);
	/* Text with a line feed never reaches the file. */
	EXPECT_EQ(UPDTSetExtraMessage("two\nlines"), -1);
}

} // namespace

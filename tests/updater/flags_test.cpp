/* Migration flags against the running build number. */
#include "updt/flags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

struct FlagCase {
	const char *name;
	int *flag;
	int last_raised; /* highest running build that still needs the conversion */
};

/* Written from the builds that changed each layout, as the last build still
 * in the old layout, so an off-by-one in "<" against "<=" shows. */
const FlagCase kFlags[] = {
        {"RemoveRcAtalk", &gfRemoveRcAtalk, 107},
        {"RemovePapdConf", &gfRemovePapdConf, 210},
        {"AddFtpAccounts", &gfAddFtpAccounts, 229},
        {"RemoveProfile", &gfRemoveProfile, 250},
        {"RemoveJumboFrameScript", &gfRemoveJumboFrameScript, 251},
        {"ConvertMTUValue", &gfConvertMTUValue, 308},
        {"CapFTPPassivePorts", &gfCapFTPPassivePorts, 659},
        {"DropMediaServerDB", &gfDropMediaServerDB, 867},
        {"DumpPgsqlDatabases", &gfDumpPgsqlDatabases, 882},
        {"UpdateRsyncdConf", &gfUpdateRsyncdConf, 483},
        {"CopyMTUValueToEth0", &gfCopyMTUValueToEth0, 547},
        {"UpdateRsyncdSecrets", &gfUpdateRsyncdSecrets, 552},
        {"UpdateSmmspGroup", &gfUpdateSmmspGroup, 555},
        {"ConvertUsbBackup", &gfConvertUsbBackup, 681},
        {"ChmodPhotoEaDir", &gfChmodPhotoEaDir, 702},
        {"UpdatePasswdHomes", &gfUpdatePasswdHomes, 770},
        {"CreateQeloUserConf", &gfCreateQeloUserConf, 770},
        {"AddMailServerAccounts", &gfAddMailServerAccounts, 775},
        {"ConvertNetBackupSets", &gfConvertNetBackupSets, 770},
        {"UpdateCodepageKey", &gfUpdateCodepageKey, 807},
        {"ConvertFTPWriteOnly", &gfConvertFTPWriteOnly, 867},
        {"ConvertBondMode", &gfConvertBondMode, 886},
        {"ConvertFTPBlockIP", &gfConvertFTPBlockIP, 886},
        {"LinkSqueezeCenterErrmsg", &gfLinkSqueezeCenterErrmsg, 887},
        {"RemoveEventTest", &gfRemoveEventTest, 902},
        {"TightenPermissions", &gfTightenPermissions, 960},
};

/* Flags only the analysis raises, and the one that also needs interfaces. */
int *const kNotByBuild[] = {&gfSaveWriteableConfig, &gfRecoverFISDirTable, &gfSetBond0MTU};

/* The rules look at the network interfaces and "/etc/qeloinfo.conf" (for
 * bond0), so every test runs inside the sandbox. */

void ClearFlags()
{
	for (const auto &c : kFlags)
		*c.flag = 0;
	for (int *flag : kNotByBuild)
		*flag = 0;
	gfUpdatePhotoDB = 0;
}

TEST(SetUpdateFlags, EveryBoundary)
{
	QELO_RUN_IN_SANDBOX("base");
	for (const auto &c : kFlags) {
		SCOPED_TRACE(c.name);
		for (int build : {c.last_raised, c.last_raised + 1}) {
			ClearFlags();
			UPDTSetUpdateFlags(build);
			EXPECT_EQ(*c.flag, build == c.last_raised ? 1 : 0) << "build " << build;
			for (int *flag : kNotByBuild)
				EXPECT_EQ(*flag, 0);
		}
	}
}

TEST(SetUpdateFlags, PhotoDatabaseMask)
{
	QELO_RUN_IN_SANDBOX("base");
	const struct {
		int build, want;
	} cases[] = {
	        {400, 0}, {401, 3}, {424, 3}, {425, 2}, {481, 2}, {482, 0}, {-2147483647 - 1, 0},
	};
	for (const auto &c : cases) {
		ClearFlags();
		UPDTSetUpdateFlags(c.build);
		EXPECT_EQ(gfUpdatePhotoDB, c.want) << "build " << c.build;
	}
}

TEST(SetUpdateFlags, NewBuildRaisesNothingAndFlagsAreNeverCleared)
{
	QELO_RUN_IN_SANDBOX("base");
	ClearFlags();
	UPDTSetUpdateFlags(1000);
	for (const auto &c : kFlags)
		EXPECT_EQ(*c.flag, 0) << c.name;
	EXPECT_EQ(gfUpdatePhotoDB, 0);

	gfRemoveRcAtalk = 1;
	UPDTSetUpdateFlags(1000);
	EXPECT_EQ(gfRemoveRcAtalk, 1);
}

/* bond0 takes eth0's MTU only when it is the one interface up (no slave)
 * and has no stored MTU of its own. */
TEST(SetUpdateFlags, Bond0Mtu)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		sb.Write("/interfaces", "bond0\neth1\n");
		qelo::test::RunInside(sb);
		return;
	}
	auto shell = [](const char *cmd) { ASSERT_EQ(std::system(cmd), 0) << cmd; };
	shell("ip link set vbond0 down && ip link set veth1 down");
	const struct {
		const char *name;
		int build;
		const char *conf;
		bool eth1_up;
		int want;
	} cases[] = {
	        {"LoneBond0", 865, "eth0_mtu=9000\n", false, 1},
	        {"EmptyKeyCountsAsAbsent", 865, "bond0_mtu=\n", false, 1},
	        {"EmptyTextIsAValue", 865, "bond0_mtu=\"\"\n", false, 0},
	        {"OwnMtu", 865, "bond0_mtu=1500\n", false, 0},
	        {"NewerBuild", 866, "eth0_mtu=9000\n", false, 0},
	        {"TwoInterfaces", 865, "eth0_mtu=9000\n", true, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		shell(c.eth1_up ? "ip link set eth1 up" : "ip link set eth1 down");
		qelo::test::WriteFile("/etc/qeloinfo.conf", c.conf);
		ClearFlags();
		UPDTSetUpdateFlags(c.build);
		EXPECT_EQ(gfSetBond0MTU, c.want);
	}
}

} // namespace

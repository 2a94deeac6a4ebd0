/* Migration flags against the running build number. */
#include "updt/flags.h"

#include <gtest/gtest.h>

#include <initializer_list>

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
	ClearFlags();
	UPDTSetUpdateFlags(1000);
	for (const auto &c : kFlags)
		EXPECT_EQ(*c.flag, 0) << c.name;
	EXPECT_EQ(gfUpdatePhotoDB, 0);

	gfRemoveRcAtalk = 1;
	UPDTSetUpdateFlags(1000);
	EXPECT_EQ(gfRemoveRcAtalk, 1);
}

} // namespace

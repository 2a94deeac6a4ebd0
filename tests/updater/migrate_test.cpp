/* The settings conversions made before the flash, each on the files of the
 * services fixture inside the sandbox, and the driver's calls of them. */
#include "updt/migrate.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver_internal.h"
#include "qelo/backup.h"
#include "support/daemon.h"
#include "support/file_size_limit.h"
#include "support/command.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::InSandbox;
using qelo::test::ModeOwner;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::Not;

constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kConf[] = "/etc/rsyncd.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";

TEST(UpdateFTPPassivePortRange, CapsTheRangeAt128PortsOnlyWhenBothEndsAreNumbers)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(
		        log,
		        HasSubstr("SLIBFileGetKeyValue(SZF_QELO_INFO, SZK_FTP_HIGH_PORT) fail"));
		return;
	}
	const std::string long_value(200, '9');
	const struct {
		const char *name;
		std::string before;
		int result;
		const char *after; /* nullptr: unchanged */
	} cases[] = {
	        {"TooWide", "ftplowport=\"55536\"\nftphighport=\"55899\"\n", 0,
	         "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
	        {"Exactly128", "ftplowport=55536\nftphighport=55663\n", 0, nullptr},
	        {"Absent", "hostname=qelobox\n", 0, nullptr},
	        /* An absent low end would read as 0: nothing is written. */
	        {"OnlyHigh", "ftphighport=55899\n", 0, nullptr},
	        {"LowNotANumber", "ftplowport=5x\nftphighport=55899\n", 0, nullptr},
	        {"Unreadable", "ftplowport=1\nftphighport=" + long_value + "\n", -1, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kInfo, c.before);
		EXPECT_EQ(UpdateFTPPassivePortRange(), c.result);
		EXPECT_EQ(ReadFile(kInfo), c.after ? c.after : c.before);
	}
}

TEST(UpdateRsyncdConf, AddsNoChrootAfterTheLockFileLineAndSetsModes)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const struct {
		const char *name, *before, *after;
	} cases[] = {
	        {"Inserted", "uid = root\nlock file = /var/run/rsyncd.lock\n[m]\n",
	         "uid = root\nlock file = /var/run/rsyncd.lock\nuse chroot = no\n[m]\n"},
	        {"Present", "  use chroot = no\nlock file = x\n",
	         "  use chroot = no\nlock file = x\n"},
	        {"NoLockFile", "uid = root\n", "uid = root\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kConf, c.before);
		chmod(kConf, 0600);
		chmod(kSecrets, 0666);
		UpdateRsyncdConf();
		EXPECT_EQ(ReadFile(kConf), c.after);
		EXPECT_EQ(ModeOwner(kConf), "644 0 0");
		EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
	}
	unlink(kConf);
	chmod(kSecrets, 0666);
	UpdateRsyncdConf();
	EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
}

TEST(CheckAndUpdateRsyncdSecrets, EncodesTailsThatAreNotBase64AndNeverLogsThem)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, Not(HasSubstr("plain-secret")));
		EXPECT_THAT(log, Not(HasSubstr("weuc1")));
		EXPECT_THAT(log, HasSubstr("SzBase64EncodeOneLine() failed! account=long"));
		return;
	}
	const std::string too_long(1600, '#');
	WriteFile(kSecrets, "root:weuc1.z104k0w|cm9vdHBhc3MA\n"
	                    "  rsync:wexxx|plain-secret!! \t\n"
	                    "guest:wevvv|xyz\n"
	                    "no bar here\n"
	                    "admin:weyyy|\n"
	                    "\"q:wezzz|ab\"\n"
	                    "long:weqqq|" +
	                            too_long + "\n");
	chmod(kSecrets, 0600);
	CheckAndUpdateRsyncdSecrets();
	/* The text and its NUL in base64, the NUL in place of the padding;
	 * a text of whole groups ends before the NUL's group. */
	const std::string plain = CommandOutput("printf 'plain-secret!!\\0' | base64 -w0");
	ASSERT_EQ(CommandOutput("printf 'ab\\0' | base64 -w0"), "YWIA");
	ASSERT_EQ(CommandOutput("printf 'xyz' | base64 -w0"), "eHl6");
	const std::string want = "root:weuc1.z104k0w|cm9vdHBhc3MA\nrsync:wexxx|" + plain +
	                         "\nguest:wevvv|eHl6\nadmin:weyyy|\nq:wezzz|YWIA\nlong:weqqq|" +
	                         too_long + "\n";
	EXPECT_EQ(ReadFile(kSecrets), want);
	EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
	EXPECT_NE(access("/etc/rsyncd.secrets.tmp", F_OK), 0);

	/* A second run finds everything encoded and changes nothing. */
	const std::string once = ReadFile(kSecrets);
	CheckAndUpdateRsyncdSecrets();
	EXPECT_EQ(ReadFile(kSecrets), once);
}

/* Owner and mode are set on a descriptor of the file itself: a link at the
 * service's files (to a file readable by root only) is left alone, and so
 * is the file it points to, which is neither read into the secrets file
 * nor given their owner and mode. */
TEST(UpdateRsyncdConf, LinksAtTheServiceFilesPassNothingOn)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, HasSubstr("fail to open [/etc/rsyncd.secrets]"));
		return;
	}
	constexpr char kVictim[] = "/etc/victim";
	const std::string content = "lock file = x\nuse chroot = no\nroot:we|secret\n";
	for (auto plant : {symlink, link}) {
		for (const char *name : {kConf, kSecrets}) {
			SCOPED_TRACE(name);
			WriteFile(kVictim, content);
			ASSERT_EQ(chmod(kVictim, 0600), 0);
			(void) unlink(name);
			ASSERT_EQ(plant(kVictim, name), 0);
			UpdateRsyncdConf();
			CheckAndUpdateRsyncdSecrets();
			EXPECT_EQ(ModeOwner(kVictim), "600 0 0");
			EXPECT_EQ(ReadFile(kVictim), content);
			struct stat st;
			ASSERT_EQ(lstat(name, &st), 0);
			EXPECT_EQ(S_ISLNK(st.st_mode) || st.st_nlink == 2, true);
			ASSERT_EQ(unlink(name), 0);
			ASSERT_EQ(unlink(kVictim), 0);
			WriteFile(name, "");
		}
	}
}

TEST(CheckAndUpdateRsyncdSecrets, AFailedWriteKeepsTheFile)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	std::string before;
	for (int i = 0; i < 50; i++)
		before += "user" + std::to_string(i) + ":wexxxxxxxxxxx|not base64 " +
		          std::to_string(i) + "\n";
	WriteFile(kSecrets, before);
	for (off_t limit : {0, 1, 100, 1000}) {
		SCOPED_TRACE(limit);
		EXPECT_TRUE(qelo::test::WithFileSizeLimit(limit, [] {
			CheckAndUpdateRsyncdSecrets();
			return true;
		}));
		EXPECT_EQ(ReadFile(kSecrets), before);
		EXPECT_NE(access("/etc/rsyncd.secrets.tmp", F_OK), 0);
	}
}

TEST(CheckAndUpdateSmmspGroup, AdminJoinsTheMemberList)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const std::string head = "root:x:0:\nusers:x:100:admin\n";
	const struct {
		const char *before, *after;
	} cases[] = {
	        {"smmsp:x:25:", "smmsp:x:25:admin"},
	        {"smmsp:x:25:mail,", "smmsp:x:25:mail,admin"},
	        {"smmsp:x:25:admin", "smmsp:x:25:admin"},
	        {"smmsp:x:25:mail,nobody", "smmsp:x:25:mail,admin,nobody"},
	        {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
	        {"smmsp:x:25:sysadmin", "smmsp:x:25:sysadmin,admin"},
	        {"smmsp:x:25:nobody,mail", "smmsp:x:25:nobody,mail,admin"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.before);
		WriteFile("/etc/group", head + c.before + "\nmail:x:12:\n");
		CheckAndUpdateSmmspGroup();
		EXPECT_EQ(ReadFile("/etc/group"), head + c.after + "\nmail:x:12:\n");
		/* The system's own reader and the group checker agree: no empty
		 * member. */
		EXPECT_EQ(CommandOutput("getent group smmsp"), std::string(c.after) + "\n");
		EXPECT_EQ(
		        CommandOutput("grpck -r /etc/group 2>&1 | grep -c \"no user ''\" || true"),
		        "0\n");
	}
	WriteFile("/etc/group", head);
	CheckAndUpdateSmmspGroup();
	EXPECT_EQ(ReadFile("/etc/group"), head);
}

TEST(MoveNetBackupConfig, MovesEachSetsConfigIntoItsAppFolderWithoutAShell)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const std::string dir = "/var/services/NetBackup/";
	/* Set names come from remote peers. */
	const std::string odd = "a b;touch ${HOME}pwned";
	for (const std::string d : {"set1", "set2/@app", "set3", odd.c_str()})
		std::filesystem::create_directories(dir + d);
	WriteFile(dir + "set1/configbackup.dss", "one");
	WriteFile(dir + "set2/@app/other", "");
	WriteFile(dir + "set2/configbackup.dss", "two");
	WriteFile(dir + odd + "/configbackup.dss", "odd");
	WriteFile(dir + "set3/data", "");
	umask(022);
	MoveNetBackupConfig();
	EXPECT_EQ(ReadFile(dir + "set1/@app/configbackup.dss"), "one");
	EXPECT_EQ(ModeOwner((dir + "set1/@app").c_str()).substr(0, 4), "777 ");
	EXPECT_EQ(ReadFile(dir + "set2/@app/configbackup.dss"), "two");
	EXPECT_EQ(ReadFile(dir + odd + "/@app/configbackup.dss"), "odd");
	EXPECT_NE(access((dir + "set1/configbackup.dss").c_str(), F_OK), 0);
	EXPECT_NE(access((dir + "set3/@app").c_str(), F_OK), 0);
	EXPECT_NE(access("/rootpwned", F_OK), 0);
}

TEST(UpdateCodepageKey, NumbersBecomeLanguageCodesOnce)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const struct {
		const char *before, *after;
	} cases[] = {
	        {"codepage=950\n", "codepage=\"cht\"\n"},
	        {"codepage=\"1254\"\n", "codepage=\"trk\"\n"},
	        {"codepage=437\n", "codepage=\"enu\"\n"},
	        {"codepage=\"cht\"\n", "codepage=\"cht\"\n"}, /* converted already */
	        {"codepage=utf8\n", "codepage=utf8\n"},
	        {"codepage=latin\n", "codepage=\"enu\"\n"},
	        {"codepage=123456789\n", "codepage=\"enu\"\n"}, /* too long to read */
	        {"x=1\n", "x=1\ncodepage=\"enu\"\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.before);
		WriteFile(kInfo, c.before);
		UpdateCodepageKey("codepage");
		EXPECT_EQ(ReadFile(kInfo), c.after);
	}
}

TEST(ConvertUsbBackupConfig, TheOldUsbBackupBecomesALocalSetWithItsSchedule)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const std::string defaults = ReadFile("/etc.defaults/qeloinfo.conf");
	WriteFile("/etc.defaults/qeloinfo.conf", defaults + "maxshares=\"2\"\n");
	const std::string info = "hostname=qelobox\nusbbkpshares=\"photo,music\"\n"
	                         "usbbkpid=\"20090331140509-3\"\nusbbkpresult=\"ok\"\n";
	WriteFile(kInfo, info);

	/* A local set file of the new layout is there already: nothing changes. */
	WriteFile("/etc/qelolocalbkp.conf", "");
	ConvertUsbBackupConfig();
	EXPECT_EQ(ReadFile(kInfo), info);
	EXPECT_EQ(ReadFile("/etc/qelolocalbkp.conf"), "");
	unlink("/etc/qelolocalbkp.conf");

	qelo::test::RecordingDaemon crond("/var/run/crond.pid");
	ConvertUsbBackupConfig();
	EXPECT_EQ(ReadFile(kInfo), "hostname=qelobox\n");
	std::string set = ReadFile("/etc/qelolocalbkp.conf");
	EXPECT_THAT(set, HasSubstr("[MyBackupSet]\n"));
	for (const char *line : {"\tdest_type=\"usbbkp\"\n", "\tdest_id=\"20090331140509-3\"\n",
	                         "\tdest_share=\"usbbackup\"\n", "\tbkp_shares=\"photo,music\"\n",
	                         "\tbkp_apps=\"\"\n", "\tlast_bkp_time=\"2009/03/31 14:05\"\n",
	                         "\tlast_bkp_result=\"ok\"\n", "\tincrbkp=\"0\"\n"})
		EXPECT_THAT(set, HasSubstr(line));
	EXPECT_EQ(ModeOwner("/etc/qelolocalbkp.conf").substr(0, 4), "600 ");
	EXPECT_EQ(ReadFile("/etc/crontab"),
	          "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
	          "0\t3\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool.ntp.org\n"
	          "30\t2\t*\t*\t1,3,5\troot\t/usr/qelo/bin/qelolocalbkp -a \"MyBackupSet\"\n");
	EXPECT_FALSE(crond.Signals().empty());
}

/* A run stopped after the set was written (its keys or its schedule still
 * old) is finished by the next; a finished one is not written again. */
TEST(ConvertUsbBackupConfig, AnInterruptedConversionIsFinishedOnce)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	WriteFile("/etc.defaults/qeloinfo.conf",
	          ReadFile("/etc.defaults/qeloinfo.conf") + "maxshares=\"2\"\n");
	const std::string info = "hostname=qelobox\nusbbkpshares=\"photo\"\n"
	                         "usbbkpid=\"20090331140509-3\"\nusbbkpresult=\"ok\"\n";
	const std::string crontab = ReadFile("/etc/crontab");
	const std::string old_line = "30\t2\t*\t*\t1,3,5\troot\t/usr/qelo/bin/qelousbbkp\n";
	ASSERT_THAT(crontab, HasSubstr(old_line));
	WriteFile(kInfo, info);
	ConvertUsbBackupConfig();
	const std::string done_info = ReadFile(kInfo),
	                  done_set = ReadFile("/etc/qelolocalbkp.conf"),
	                  done_crontab = ReadFile("/etc/crontab");
	ASSERT_EQ(done_info, "hostname=qelobox\n");
	ASSERT_THAT(done_crontab, HasSubstr("qelolocalbkp -a \"MyBackupSet\"\n"));

	const struct {
		const char *stopped, *info;
		std::string crontab;
	} cases[] = {
	        {"after the set", info.c_str(), crontab},
	        {"after one key", "hostname=qelobox\nusbbkpid=\"x\"\nusbbkpresult=\"ok\"\n",
	         crontab},
	        {"between the two schedule lines", "hostname=qelobox\n", done_crontab + old_line},
	        {"finished", "hostname=qelobox\n", done_crontab},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stopped);
		WriteFile(kInfo, c.info);
		WriteFile("/etc/crontab", c.crontab);
		struct stat before[2];
		ASSERT_EQ(stat(kInfo, &before[0]), 0);
		ASSERT_EQ(stat("/etc/crontab", &before[1]), 0);
		ConvertUsbBackupConfig();
		EXPECT_EQ(ReadFile(kInfo), done_info);
		EXPECT_EQ(ReadFile("/etc/crontab"), done_crontab);
		EXPECT_EQ(ReadFile("/etc/qelolocalbkp.conf"), done_set);
		if (c.crontab == done_crontab) {
			/* Nothing left to do: neither file is replaced. */
			struct stat after[2];
			ASSERT_EQ(stat(kInfo, &after[0]), 0);
			ASSERT_EQ(stat("/etc/crontab", &after[1]), 0);
			EXPECT_EQ(after[0].st_ino, before[0].st_ino);
			EXPECT_EQ(after[1].st_ino, before[1].st_ino);
		}
	}

	/* Another set of the same name is the new layout's own: the old
	 * backup is left alone. */
	WriteFile("/etc/qelolocalbkp.conf", "[MyBackupSet]\n\tdest_type=\"usb\"\n");
	WriteFile(kInfo, info);
	WriteFile("/etc/crontab", crontab);
	ConvertUsbBackupConfig();
	EXPECT_EQ(ReadFile(kInfo), info);
	EXPECT_EQ(ReadFile("/etc/crontab"), crontab);
}

TEST(ConvertUsbBackupConfig, WithoutItsOwnListTheSetTakesEveryNormalShare)
{
	if (!InSandbox()) {
		RunInside({"base", "services", "accounts", "shares"});
		return;
	}
	const std::string defaults = ReadFile("/etc.defaults/qeloinfo.conf");
	WriteFile("/etc.defaults/qeloinfo.conf", defaults + "maxshares=\"2\"\n");
	WriteFile(kInfo, "usbbkpshares=\"\"\nusbbkpid=\"20090331140509-3\"\n");
	ConvertUsbBackupConfig();
	/* Not the USB or eSATA shares, in the store's order. */
	EXPECT_THAT(ReadFile("/etc/qelolocalbkp.conf"),
	            HasSubstr("\tbkp_shares=\"docs,handmade,photo,public\"\n"));

	/* No share can be listed: the set takes none. */
	unlink("/etc/qelolocalbkp.conf");
	unlink("/usr/qelo/etc/smb.conf");
	unlink("/tmp/.db.qeloshare.0966");
	WriteFile(kInfo, "usbbkpid=\"20090331140509-3\"\n");
	ConvertUsbBackupConfig();
	EXPECT_THAT(ReadFile("/etc/qelolocalbkp.conf"), HasSubstr("\tbkp_shares=\"\"\n"));
}

TEST(UpdateNetBackupSets, EachSetBacksUpItsOwnNameAndKeepsForeignKeys)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	WriteFile("/etc/qelonetbkp.conf", "[photo]\n\tbkp_shares=\"photo,video\"\n"
	                                  "\tbkp_server=\"nas2\"\n"
	                                  "[docs]\n\tcustom=\"kept\"\n");
	std::filesystem::create_directories("/var/services/NetBackup/photo");
	WriteFile("/var/services/NetBackup/photo/configbackup.dss", "x");
	UpdateNetBackupSets();
	void **sets = nullptr;
	ASSERT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 2);
	auto **net = reinterpret_cast<PQELONETBKPCONF *>(sets);
	EXPECT_STREQ(net[0]->szBkpShares, "photo");
	EXPECT_STREQ(net[0]->szServer, "nas2");
	EXPECT_STREQ(net[1]->szBkpShares, "docs");
	QELOBackupConfFreeAll(sets, 2, BACKUP_TYPE_NETBKP);
	EXPECT_THAT(ReadFile("/etc/qelonetbkp.conf"), HasSubstr("\tcustom=\"kept\"\n"));
	/* The configuration move runs after the sets, also without any. */
	EXPECT_EQ(ReadFile("/var/services/NetBackup/photo/@app/configbackup.dss"), "x");
	unlink("/etc/qelonetbkp.conf");
	WriteFile("/var/services/NetBackup/photo/configbackup.dss", "y");
	UpdateNetBackupSets();
	EXPECT_EQ(ReadFile("/var/services/NetBackup/photo/@app/configbackup.dss"), "y");
}

void ClearPreFlashFlags()
{
	for (int *flag : {&gfRecoverFISDirTable, &gfCapFTPPassivePorts, &gfUpdateRsyncdConf,
	                  &gfUpdateRsyncdSecrets, &gfUpdateSmmspGroup, &gfConvertUsbBackup,
	                  &gfConvertNetBackupSets, &gfUpdateCodepageKey})
		*flag = 0;
}

TEST(PreFlashMigrations, EachStepRunsOnlyUnderItsFlagAndOnlyThePortCapEndsTheUpdate)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	const std::string info = "ftplowport=1000\nftphighport=2000\ncodepage=950\n"
	                         "codepage_mediaservice=932\ncodepage_apple=10000\n";
	WriteFile(kInfo, info);
	WriteFile(kSecrets, "rsync:wexxx|plain\n");
	const std::string conf = ReadFile(kConf), group = ReadFile("/etc/group");
	WriteFile("/etc/qelonetbkp.conf", "[photo]\n");
	ClearPreFlashFlags();
	EXPECT_EQ(updt::CallPreFlashMigrations(), 0);
	EXPECT_EQ(ReadFile(kInfo), info);
	EXPECT_EQ(ReadFile("/etc/qelonetbkp.conf"), "[photo]\n");
	EXPECT_NE(access("/etc/qelolocalbkp.conf", F_OK), 0);
	EXPECT_EQ(ReadFile(kConf), conf);
	EXPECT_EQ(ReadFile(kSecrets), "rsync:wexxx|plain\n");
	EXPECT_EQ(ReadFile("/etc/group"), group);

	gfCapFTPPassivePorts = gfUpdateRsyncdConf = gfUpdateRsyncdSecrets = gfUpdateSmmspGroup =
	        gfConvertUsbBackup = gfConvertNetBackupSets = gfUpdateCodepageKey = 1;
	EXPECT_EQ(updt::CallPreFlashMigrations(), 0);
	EXPECT_EQ(ReadFile(kInfo), "ftplowport=1000\nftphighport=\"1127\"\ncodepage=\"cht\"\n"
	                           "codepage_mediaservice=\"jpn\"\n");
	EXPECT_THAT(ReadFile(kConf),
	            HasSubstr("lock file = /var/run/rsyncd.lock\nuse chroot = no\n"));
	EXPECT_EQ(ReadFile(kSecrets), "rsync:wexxx|cGxhaW4A\n");
	EXPECT_THAT(ReadFile("/etc/group"), HasSubstr("\nsmmsp:x:25:admin\n"));
	EXPECT_THAT(ReadFile("/etc/qelonetbkp.conf"), HasSubstr("\tbkp_shares=\"photo\"\n"));
	EXPECT_THAT(ReadFile("/etc/qelolocalbkp.conf"), HasSubstr("[MyBackupSet]\n"));

	/* A port range that cannot be read ends the update before the others. */
	WriteFile(kInfo, "ftplowport=" + std::string(200, '1') + "\ncodepage=950\n");
	EXPECT_EQ(updt::CallPreFlashMigrations(), UPDT_ERROR_UPDATE_FTP_PORTS);
	EXPECT_EQ(ReadFile(kInfo), "ftplowport=" + std::string(200, '1') + "\ncodepage=950\n");
}

} // namespace

/* The configuration stage in-process in the sandbox, on the fixture of an
 * old appliance ("config" over "base"): which steps run for which flags,
 * their order, what counts for the result, and the edits of the crontab, the
 * MTU keys and the saved configuration where they can go wrong. */
#include "updt/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/config_internal.h"
#include "qelo/crontab.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using Names = std::vector<std::string>;

constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kCrontab[] = "/etc/crontab";
constexpr const char *kAccountFiles[] = {"/etc/passwd", "/etc/shadow", "/etc/group",
                                         "/etc/qelouser.conf", "/usr/qelo/etc/private/smbpasswd"};
constexpr char kCrontabAfter[] = "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
                                 "30\t2\t*\t*\t*\troot\t/usr/qelo/bin/qelobackup --run 1\n"
                                 "5\t3\t*\t*\t0\troot\t/usr/sbin/ntpdate -b pool.ntp.org\n";

struct Flag {
	const char *name;
	int *flag;
};

const Flag kFlags[] = {
        {"gfRemoveRcAtalk", &gfRemoveRcAtalk},
        {"gfRemovePapdConf", &gfRemovePapdConf},
        {"gfAddFtpAccounts", &gfAddFtpAccounts},
        {"gfRemoveProfile", &gfRemoveProfile},
        {"gfRemoveJumboFrameScript", &gfRemoveJumboFrameScript},
        {"gfSaveWriteableConfig", &gfSaveWriteableConfig},
        {"gfConvertMTUValue", &gfConvertMTUValue},
        {"gfCopyMTUValueToEth0", &gfCopyMTUValueToEth0},
        {"gfUpdatePasswdHomes", &gfUpdatePasswdHomes},
        {"gfCreateQeloUserConf", &gfCreateQeloUserConf},
        {"gfAddMailServerAccounts", &gfAddMailServerAccounts},
        {"gfSetBond0MTU", &gfSetBond0MTU},
        {"gfConvertFTPWriteOnly", &gfConvertFTPWriteOnly},
        {"gfConvertBondMode", &gfConvertBondMode},
        {"gfConvertFTPBlockIP", &gfConvertFTPBlockIP},
        {"gfLinkSqueezeCenterErrmsg", &gfLinkSqueezeCenterErrmsg},
        {"gfRemoveEventTest", &gfRemoveEventTest},
        {"gfTightenPermissions", &gfTightenPermissions},
};

Names AllFlags()
{
	Names names;
	for (const Flag &f : kFlags)
		names.push_back(f.name);
	return names;
}

/* Inside the sandbox: raises the flags named in /sim/stage.flags, takes the
 * volume and a file size limit from /sim/stage.volume and /sim/stage.limit
 * when present, runs the stage and leaves its result in /sim/stage.result. */
/* No sibling of the crontab is left in /etc; its writers' lock file stays. */
void ExpectNoCrontabSibling(Sandbox &sb)
{
	for (const auto &e : fs::directory_iterator(sb.Host("/etc"))) {
		std::string name = e.path().filename();
		if (name != "crontab.lock") {
			EXPECT_EQ(name.find("crontab."), std::string::npos) << e.path();
		}
	}
}

void RunStageInside()
{
	std::istringstream names(ReadFile("/sim/stage.flags"));
	for (std::string name; std::getline(names, name);) {
		bool known = false;
		for (const Flag &f : kFlags) {
			if (name == f.name) {
				*f.flag = 1;
				known = true;
			}
		}
		ASSERT_TRUE(known) << name;
	}
	if (fs::exists("/sim/stage.volume"))
		(void) snprintf(gszVolume, sizeof(gszVolume), "%s",
		                ReadFile("/sim/stage.volume").c_str());
	else
		(void) snprintf(gszVolume, sizeof(gszVolume), "%s", "/volume1");

	auto run = [] {
		std::ofstream("/sim/stage.result") << UPDTUpdateConfig();
		return true;
	};
	std::string limit = ReadFile("/sim/stage.limit");
	if (limit.empty())
		(void) run();
	else /* in a child; its result comes back through the file */
		(void) qelo::test::WithFileSizeLimit(std::stol(limit), run);
}

/* The stage run in sb with the flags named raised; its result. */
int Stage(Sandbox &sb, const Names &flags, const std::string &volume = "",
          const std::string &limit = "")
{
	std::string list;
	for (const auto &name : flags)
		list += name + "\n";
	sb.Write("/sim/stage.flags", list);
	if (!volume.empty())
		sb.Write("/sim/stage.volume", volume);
	if (!limit.empty())
		sb.Write("/sim/stage.limit", limit);
	RunInside(sb);
	std::string result = sb.Read("/sim/stage.result");
	return result.empty() ? -99 : std::stoi(result);
}

/* Replaces a file by a folder that holds a file: unlink fails with EISDIR,
 * readers fail, and nothing can be written in its place. */
void Block(Sandbox &sb, const std::string &path)
{
	fs::remove_all(sb.Host(path));
	sb.Write(path + "/keep", "");
}

mode_t Mode(Sandbox &sb, const std::string &path)
{
	struct stat st;
	return stat(sb.Host(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/* Every text of want appears in text after the one before it. */
void ExpectInOrder(const std::string &text, const Names &want)
{
	size_t at = 0;
	for (const auto &w : want) {
		size_t found = text.find(w, at);
		ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << w << "\n"
		                                    << text;
		at = found + w.size();
	}
}

TEST(ConfigStage, WithoutFlagsOnlyTheStepsOfEveryUpdateRun)
{
	if (InSandbox())
		return RunStageInside();
	Sandbox sb({"base", "config"});
	std::string info = sb.Read(kInfo);
	ASSERT_EQ(chmod(sb.Host(kCrontab).c_str(), 0640), 0);
	std::vector<std::string> accounts;
	for (const char *path : kAccountFiles)
		accounts.push_back(sb.Read(path));

	EXPECT_EQ(Stage(sb, {}), 0);
	EXPECT_FALSE(sb.Exists("/usr/qelo/etc/manutil.conf"));
	EXPECT_FALSE(sb.Exists("/usr/qelo/etc/php.ini"));
	EXPECT_EQ(sb.Read(kCrontab), kCrontabAfter);
	EXPECT_EQ(Mode(sb, kCrontab), 0640u);
	for (const char *kept :
	     {"/usr/qelo/etc/rc.atalk", "/usr/qelo/etc/papd.conf", "/etc/profile",
	      "/usr/qelo/etc/rc.d/S78JumboFrame.sh", "/etc/rc", "/etc/fstab"})
		EXPECT_TRUE(sb.Exists(kept)) << kept;
	EXPECT_EQ(sb.Read(kInfo), info);
	for (size_t i = 0; i < accounts.size(); i++)
		EXPECT_EQ(sb.Read(kAccountFiles[i]), accounts[i]) << kAccountFiles[i];
	EXPECT_FALSE(
	        fs::is_symlink(sb.Host("/var/packages/SqueezeCenter/target/MySQL/errmsg.sys")));
	EXPECT_FALSE(sb.Exists("/volume1/s@vedconfig"));
	EXPECT_THAT(sb.Syslog(), Not(HasSubstr("UPDTUpdateConfig")));
	/* The crontab went through a unique sibling, and nothing is left of it. */
	ExpectNoCrontabSibling(sb);
	EXPECT_FALSE(sb.Exists("/tmp/crontab_tmp"));
}

/* With every flag raised and every step made to fail, each step leaves its
 * line, in the stage's order, and the stage still runs to its end. */
TEST(ConfigStage, EveryStepRunsInOrderAfterFailures)
{
	if (InSandbox())
		return RunStageInside();
	Sandbox sb({"base", "config"});
	for (const char *path : {"/usr/qelo/etc/rc.atalk", "/usr/qelo/etc/papd.conf",
	                         "/etc/profile", "/usr/qelo/etc/rc.d/S78JumboFrame.sh",
	                         "/usr/qelo/etc/manutil.conf", "/usr/qelo/etc/php.ini", kCrontab,
	                         "/var/packages/SqueezeCenter/target/MySQL/errmsg.sys",
	                         "/var/packages/SqueezeCenter/target/MySQL/errmsg.txt",
	                         "/etc/passwd", "/etc/group", "/etc/qelouser.conf"})
		Block(sb, path);
	fs::remove(sb.Host("/writeable/logs/messages"));
	/* A value with a double quote cannot be written in the quoted format. */
	sb.Write(kInfo, "hostname=\"qelobox\"\nMTUValue=9\"000\n");

	EXPECT_EQ(Stage(sb, AllFlags()), -1);
	ExpectInOrder(sb.Syslog(),
	              {
	                      "(UPDTUpdateConfig) Failed to update [/usr/qelo/etc/rc.atalk], "
	                      "errno=(21)[Is a directory]",
	                      "(UPDTUpdateConfig) Failed to update [/usr/qelo/etc/papd.conf]",
	                      " Failed to add ftp user/group.",
	                      "(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)",
	                      "(UPDTUpdateConfig) Failed to remove /usr/qelo/etc/rc.d, errno=(21)",
	                      "(UPDTUpdateConfig) Failed to update [/usr/qelo/etc/manutil.conf]",
	                      "(UPDTUpdateConfig) Failed to execute szCmd=[/bin/cp -a "
	                      "/writeable/configs/* /writeable/logs/* '/volume1/s@vedconfig']",
	                      "(UPDTUpdateConfig) Failed to remove /usr/qelo/etc/php.ini",
	                      ") Failed to remove vacuumdb from crontab.",
	                      ") Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
	                      ") Failed to update MTUValue in /etc/qeloinfo.conf.",
	                      ") Rewrite /etc/passwd user home failed.",
	                      ") Create /etc/qelouser failed.",
	                      ") Create postmoor users failed.",
	                      " Failed to get FTP blocked ip list.",
	                      " AutoBlockConvertFTPBlockIP() failed!!",
	                      ") Failed to remove errmsg.sys in Squeeze Center.",
	                      ") Failed to link errmsg.sys in Squeeze Center from system.",
	                      ") Failed to remove errmsg.txt in Squeeze Center.",
	                      ") Failed to link errmsg.txt in Squeeze Center from system.",
	                      " Fail to remove key [eventtest] from /etc/qeloinfo.conf, "
	                      "qeloerr=[0x2000]",
	              });
	/* File and line name the step's own call, not the shared helper. */
	EXPECT_THAT(sb.Syslog(),
	            ContainsRegex("updt_update_config\\.cpp:[0-9]+\\(UPDTUpdateConfig\\) "
	                          "Failed to update \\[/usr/qelo/etc/rc\\.atalk\\]"));
	/* The value that could not move stays; the old firmware's boot files stay. */
	EXPECT_EQ(sb.Read(kInfo), "hostname=\"qelobox\"\nMTUValue=9\"000\n");
	EXPECT_TRUE(sb.Exists("/etc/rc"));
	EXPECT_TRUE(sb.Exists("/etc/fstab"));
}

/* Only the steps up to the saved configuration count for the result. */
TEST(ConfigStage, OnlyTheFirstStepsDecideTheResult)
{
	if (InSandbox())
		return RunStageInside();
	struct Case {
		const char *name;
		Names flags;
		std::function<void(Sandbox &)> setup;
		int want;
	} cases[] = {
	        {"ManutilConfCannotGo",
	         {},
	         [](Sandbox &sb) { Block(sb, "/usr/qelo/etc/manutil.conf"); },
	         -1},
	        {"EveryLaterStepFails",
	         {"gfConvertMTUValue", "gfCopyMTUValueToEth0", "gfLinkSqueezeCenterErrmsg",
	          "gfRemoveEventTest", "gfTightenPermissions", "gfConvertFTPBlockIP"},
	         [](Sandbox &sb) {
		         for (const char *path :
		              {"/usr/qelo/etc/php.ini", kCrontab,
		               "/var/packages/SqueezeCenter/target/MySQL/errmsg.sys"})
			         Block(sb, path);
		         sb.Write(kInfo, "MTUValue=9\"000\n");
	         },
	         0},
	        {"FtpAccountsCannotBeAdded",
	         {"gfAddFtpAccounts"},
	         [](Sandbox &sb) { Block(sb, "/etc/group"); },
	         -1},
	        {"LaterAccountStepsFail",
	         {"gfUpdatePasswdHomes", "gfCreateQeloUserConf", "gfAddMailServerAccounts"},
	         [](Sandbox &sb) {
		         for (const char *path :
		              {"/etc/passwd", "/etc/group", "/etc/qelouser.conf"})
			         Block(sb, path);
	         },
	         0},
	        {"FilesAlreadyGone",
	         {"gfRemoveRcAtalk", "gfRemovePapdConf", "gfRemoveProfile",
	          "gfRemoveJumboFrameScript", "gfLinkSqueezeCenterErrmsg"},
	         [](Sandbox &sb) {
		         for (const char *path :
		              {"/usr/qelo/etc/rc.atalk", "/usr/qelo/etc/papd.conf", "/etc/profile",
		               "/usr/qelo/etc/rc.d/S78JumboFrame.sh", "/usr/qelo/etc/manutil.conf",
		               "/usr/qelo/etc/php.ini", "/var/packages/SqueezeCenter"})
			         fs::remove_all(sb.Host(path));
	         },
	         0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "config"});
		c.setup(sb);
		EXPECT_EQ(Stage(sb, c.flags), c.want);
		if (std::string(c.name) == "FilesAlreadyGone") {
			EXPECT_THAT(sb.Syslog(), Not(HasSubstr("UPDTUpdateConfig")));
			EXPECT_FALSE(sb.Exists("/var/packages/SqueezeCenter"));
		}
	}
}

/* Each account step runs under its own flag only. */
TEST(ConfigStage, EachAccountStepUnderItsFlag)
{
	if (InSandbox())
		return RunStageInside();
	const struct {
		const char *flag, *path, *text;
	} steps[] = {
	        {"gfAddFtpAccounts", "/etc/passwd", "\nftp1:x:"},
	        {"gfUpdatePasswdHomes", "/etc/passwd", ":/var/services/homes/alice:"},
	        {"gfCreateQeloUserConf", "/etc/qelouser.conf", "alice:11:alice@example.com\n"},
	        {"gfAddMailServerAccounts", "/etc/group", "postfix:x:125:postfix\n"},
	};
	for (const auto &raised : steps) {
		SCOPED_TRACE(raised.flag);
		Sandbox sb({"base", "config"});
		EXPECT_EQ(Stage(sb, {raised.flag}), 0);
		for (const auto &step : steps)
			EXPECT_EQ(sb.Read(step.path).find(step.text) != std::string::npos,
			          &step == &raised)
			        << step.flag;
	}
}

/* An update killed while it moved the regular "ftp" group or account: the
 * rerun finishes the recorded rename before it gives the name "ftp" to the
 * system, so the moved account and group keep every list that named them,
 * and the system account gets none of them. */
TEST(ConfigStage, ARenameCutShortIsFinishedBeforeTheFtpNameIsReused)
{
	if (InSandbox())
		return RunStageInside();
	const std::string share = "[uploads]\n\tcomment=\"Uploads\"\n\tpath=/volume1/uploads\n"
	                          "\tguest ok=no\n\twriteable=no\n\tbrowseable=yes\n"
	                          "\twrite list=";
	const struct {
		const char *name;
		bool user_moved; /* the account files name ftp1 */
		const char *write_list, *record;
	} cases[] = {
	        /* After the account dump of the user's move, before its groups
	         * and shares. */
	        {"UserMove", true, "ftp,@ftp1", "15\nftp:ftp1:1026\n"},
	        /* After the group dump of the group's move, before the shares. */
	        {"GroupMove", false, "ftp,@ftp", "1\n@ftp:@ftp1:65536\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "config"});
		sb.Write("/usr/qelo/etc/smb.conf",
		         sb.Read("/usr/qelo/etc/smb.conf") + share + c.write_list + "\n");
		sb.Write("/etc/group", "root:x:0:\nusers:x:100:admin,guest,ftp,alice\n"
		                       "administrators:x:101:admin\nftp1:x:65536:ftp,alice\n"
		                       "nobody:x:65534:\n");
		for (const char *path :
		     {"/etc/passwd", "/etc/shadow", "/usr/qelo/etc/private/smbpasswd"}) {
			std::string text = "\n" + sb.Read(path);
			if (c.user_moved)
				text.replace(text.find("\nftp:"), 5, "\nftp1:");
			sb.Write(path, text.substr(1));
		}
		sb.Write("/etc/passwd.renames", c.record, 0600);
		ASSERT_EQ(Stage(sb, {"gfAddFtpAccounts"}), 0) << sb.Syslog();
		const std::string group = sb.Read("/etc/group");
		EXPECT_THAT(group, HasSubstr("\nusers:x:100:admin,guest,ftp1,alice\n"));
		EXPECT_THAT(group, HasSubstr("\nftp1:x:65536:ftp1,alice\n"));
		EXPECT_THAT(group, testing::StartsWith("ftp:x:21:"));
		EXPECT_THAT(sb.Read("/usr/qelo/etc/smb.conf"),
		            HasSubstr("\twrite list=nobody,ftp1,@ftp1,nobody\n"));
		EXPECT_THAT(sb.Read("/etc/passwd"), HasSubstr("\nftp1:x:1026:"));
		EXPECT_FALSE(sb.Exists("/etc/passwd.renames"));
	}
}

TEST(ConfigStage, SavedConfigurationOfOldSingleDiskModels)
{
	if (InSandbox())
		return RunStageInside();
	struct Case {
		const char *name;
		std::string volume;
		std::function<void(Sandbox &)> setup;
		int want;
		bool saved, boot_files_kept;
	} cases[] = {
	        {"Saved", "/volume1/it's $(here)", [](Sandbox &) {}, 0, true, false},
	        {"EmptyLogs", "/volume1",
	         [](Sandbox &sb) { fs::remove(sb.Host("/writeable/logs/messages")); }, -1, false,
	         true},
	        {"EarlierStepFailed", "/volume1",
	         [](Sandbox &sb) { Block(sb, "/usr/qelo/etc/manutil.conf"); }, -1, true, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "config"});
		c.setup(sb);
		EXPECT_EQ(Stage(sb, {"gfSaveWriteableConfig"}, c.volume), c.want);
		std::string saved = c.volume + "/s@vedconfig/";
		EXPECT_EQ(sb.Exists(saved + "messages"), c.saved);
		if (c.saved) {
			EXPECT_EQ(sb.Read(saved + "smb.conf"),
			          sb.Read("/writeable/configs/smb.conf"));
			EXPECT_EQ(sb.Read(saved + "qeloinfo.conf"),
			          sb.Read("/writeable/configs/qeloinfo.conf"));
		}
		EXPECT_EQ(sb.Exists("/etc/rc"), c.boot_files_kept);
		EXPECT_EQ(sb.Exists("/etc/fstab"), c.boot_files_kept);
	}
}

TEST(ConfigStage, MtuValueConversions)
{
	if (InSandbox())
		return RunStageInside();
	const std::string head = "hostname=\"qelobox\"\n";
	const std::string too_long(40, '9');
	struct Case {
		const char *name;
		Names flags;
		std::string before, after; /* lines after head */
	} cases[] = {
	        {"4074", {"gfConvertMTUValue"}, "MTUValue=\"4074\"\n", "MTUValue=\"4000\"\n"},
	        {"9000", {"gfConvertMTUValue"}, "MTUValue=\"9000\"\n", "MTUValue=\"8000\"\n"},
	        {"OtherValueStays",
	         {"gfConvertMTUValue"},
	         "MTUValue=\"1500\"\n",
	         "MTUValue=\"1500\"\n"},
	        {"ConvertedValueMoves",
	         {"gfConvertMTUValue", "gfCopyMTUValueToEth0"},
	         "MTUValue=\"9000\"\nx=1\n",
	         "x=1\neth0_mtu=\"8000\"\n"},
	        {"Eth0MtuReplaced",
	         {"gfCopyMTUValueToEth0"},
	         "eth0_mtu=\"1500\"\nMTUValue=\"7000\"\n",
	         "eth0_mtu=\"7000\"\n"},
	        {"AbsentChangesNothing", {"gfCopyMTUValueToEth0"}, "x=1\n", "x=1\n"},
	        {"RefusedValueStays",
	         {"gfCopyMTUValueToEth0"},
	         "MTUValue=9\"000\n",
	         "MTUValue=9\"000\n"},
	        {"UnreadableValueStays",
	         {"gfCopyMTUValueToEth0"},
	         "MTUValue=" + too_long + "\n",
	         "MTUValue=" + too_long + "\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "config"});
		sb.Write(kInfo, head + c.before);
		EXPECT_EQ(Stage(sb, c.flags), 0);
		EXPECT_EQ(sb.Read(kInfo), head + c.after);
	}
}

TEST(ConfigStage, CrontabReplacedOnlyWhenGrepReadItThrough)
{
	if (InSandbox())
		return RunStageInside();
	struct Case {
		const char *name;
		std::function<void(Sandbox &)> setup;
		std::string limit;
		bool exists;
		std::string after; /* when it exists */
		const char *log;   /* nullptr: the crontab steps log nothing */
	} cases[] = {
	        {"EveryLineDropped",
	         [](Sandbox &sb) {
		         sb.Write(kCrontab,
		                  "1 * * * * root vacuumdb\n2 * * * * root /bin/vacuumdb -a\n");
	         },
	         "", true, "", nullptr},
	        {"MissingStaysMissing", [](Sandbox &sb) { fs::remove(sb.Host(kCrontab)); }, "",
	         false, "", nullptr},
	        /* grep cannot write the whole copy: the crontab stays as it was. */
	        {"ShortCopy", [](Sandbox &) {}, "40", true, "",
	         "Failed to remove vacuumdb from crontab."},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "config"});
		c.setup(sb);
		std::string before = sb.Read(kCrontab);
		EXPECT_EQ(Stage(sb, {}, "", c.limit), 0);
		EXPECT_EQ(sb.Exists(kCrontab), c.exists);
		EXPECT_EQ(sb.Read(kCrontab), c.log ? before : c.after);
		if (c.log)
			EXPECT_THAT(sb.Syslog(), HasSubstr(c.log));
		else
			EXPECT_THAT(sb.Syslog(), Not(HasSubstr("crontab")));
		ExpectNoCrontabSibling(sb);
	}
	/* A FIFO at the name: the step neither waits on it nor replaces it. */
	Sandbox sb({"base", "config"});
	const std::string fifo = sb.Host(kCrontab);
	fs::remove(fifo);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	EXPECT_EQ(Stage(sb, {}), 0);
	struct stat st = {};
	EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
	EXPECT_THAT(sb.Syslog(), HasSubstr("Failed to remove vacuumdb from crontab."));
	ExpectNoCrontabSibling(sb);
}

/* The stage drops crontab lines while schedules are written: its filter
 * holds the crontab's writers' lock from grep's read to the rename, so no
 * schedule written meanwhile is lost with the old file. */
TEST(ConfigStage, CrontabFilterLosesNoScheduleWrittenMeanwhile)
{
	QELO_RUN_IN_SANDBOX("base");
	qelo::test::WriteFile(kCrontab, "1 * * * * root vacuumdb\n");
	constexpr int kWriters = 4, kChanges = 50;
	ASSERT_TRUE(qelo::test::InChildren(kWriters, [](int k) {
		for (int i = 0; i < kChanges; i++) {
			if (k == 0) {
				updt::config::DropCrontabLines(
				        updt::config::CrontabLines::kVacuumdb);
				continue;
			}
			QELOSCHEDULE s{0x7F, 1, 0, 1, 0, 0, {}};
			std::snprintf(s.szCommand, sizeof s.szCommand, "/bin/job %d", k * 100 + i);
			if (QELOScheduleSet(&s) != 0)
				return false;
		}
		return true;
	}));
	std::set<std::string> want, got;
	for (int k = 1; k < kWriters; k++)
		for (int i = 0; i < kChanges; i++)
			want.insert("0\t1\t*\t*\t*\troot\t/bin/job " + std::to_string(k * 100 + i));
	std::istringstream in(ReadFile(kCrontab));
	for (std::string line; std::getline(in, line);)
		got.insert(line);
	EXPECT_EQ(got, want);
}

} // namespace

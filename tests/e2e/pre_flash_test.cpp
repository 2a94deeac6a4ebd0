/* Whole updates of an old appliance with its services' settings ("config"
 * and "services" over "base" and "patch") in the sandbox, judged at the
 * conversions made before the flash: what they change, the real rsync
 * daemon still letting the converted accounts in, code 21 from the port
 * cap with the flash untouched, -g converting nothing, and an update that
 * fails after the conversions leaving the settings as they were. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qelo/autoblock.h"
#include "qelo/ftp.h"
#include "qelo/net.h"
#include "slib/list.h"
#include "support/flash.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/sandbox.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::LayOutFlash;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;
using testing::Not;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";
constexpr char kOldInfo[] = "hostname=\"qelobox\"\nftplowport=\"55536\"\nftphighport=\"55899\"\n"
                            "codepage=\"950\"\ncodepage_mediaservice=\"932\"\n"
                            "codepage_apple=\"10002\"\nusbbkpshares=\"photo\"\n"
                            "usbbkpid=\"20090331140509-3\"\n";
constexpr char kOldSecrets[] = "root:weuc1.z104k0w|cm9vdHBhc3MA\nrsync:wexyz|plainpass\n";

class PreFlash : public testing::Test
{
protected:
	PreFlash()
	{
		LayOutFlash(sb_, "fis");
		sb_.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		sb_.Write(kInfo, kOldInfo);
		sb_.Write("/etc.defaults/qeloinfo.conf",
		          sb_.Read("/etc.defaults/qeloinfo.conf") + "maxshares=\"256\"\n");
		sb_.Write(kSecrets, kOldSecrets, 0640);
		for (int n = 0; n < 8; ++n)
			flash_.push_back(sb_.Read("/dev/mtd" + std::to_string(n)));
	}
	RunResult Update(const std::vector<std::string> &args = {})
	{
		std::vector<std::string> argv{std::string(kPatch) + "/updater"};
		argv.insert(argv.end(), args.begin(), args.end());
		return sb_.Run(argv, kPatch);
	}
	bool FlashUnchanged() const
	{
		for (int n = 0; n < 8; ++n)
			if (sb_.Read("/dev/mtd" + std::to_string(n)) != flash_[n])
				return false;
		return true;
	}

	Sandbox sb_{{"base", "patch", "config", "services"}};
	std::vector<std::string> flash_;
};

TEST_F(PreFlash, OldBuildConvertsTheServicesSettings)
{
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_FALSE(FlashUnchanged());
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"), testing::Not(HasSubstr("Failed step")));

	std::string info = sb_.Read(kInfo);
	EXPECT_THAT(info, HasSubstr("ftplowport=\"55536\"\nftphighport=\"55663\"\n"));
	EXPECT_THAT(info, HasSubstr("codepage=\"cht\"\ncodepage_mediaservice=\"jpn\"\n"));
	EXPECT_THAT(info, testing::Not(HasSubstr("codepage_apple")));
	EXPECT_THAT(sb_.Read("/etc/rsyncd.conf"),
	            HasSubstr("lock file = /var/run/rsyncd.lock\nuse chroot = no\n"));
	EXPECT_EQ(sb_.Read(kSecrets),
	          "root:weuc1.z104k0w|cm9vdHBhc3MA\nrsync:wexyz|cGxhaW5wYXNz\n");
	EXPECT_EQ(qelo::test::ModeOwner(sb_.Host(kSecrets)), "640 0 25");
	/* The pre-flash step writes "admin" into the empty member list; the
	 * configuration stage keeps the members that are accounts. */
	EXPECT_THAT(sb_.Read("/etc/group"), HasSubstr("\nsmmsp:x:25:admin\n"));
	EXPECT_THAT(sb_.Read("/etc/qelonetbkp.conf"), HasSubstr("\tbkp_shares=\"photo\"\n"));
	EXPECT_THAT(sb_.Read("/etc/qelonetbkp.conf"), HasSubstr("\tcustom=\"kept\"\n"));
	EXPECT_TRUE(sb_.Exists("/volume1/NetBackup/photo/@app/configbackup.dss"));
	EXPECT_THAT(sb_.Read("/etc/qelolocalbkp.conf"), HasSubstr("[MyBackupSet]\n"));
	EXPECT_THAT(sb_.Read("/etc/qelolocalbkp.conf"), HasSubstr("\tbkp_shares=\"photo\"\n"));
	EXPECT_THAT(info, testing::Not(HasSubstr("usbbkp")));
	EXPECT_THAT(sb_.Read("/etc/crontab"),
	            HasSubstr("\n30\t2\t*\t*\t1,3,5\troot\t/usr/qelo/bin/qelolocalbkp -a "
	                      "\"MyBackupSet\"\n"));
	EXPECT_THAT(sb_.Read("/etc/crontab"), testing::Not(HasSubstr("qelousbbkp")));

	/* The rsync service takes the converted secret as the account's password. */
	auto login = sb_.Run(
	        {"/bin/sh", "-c",
	         "rsync --daemon --no-detach --address=127.0.0.1 --port=8873 "
	         "--config=/etc/rsyncd.conf & d=$!; sed -i 's/^auth users = .*/auth users = "
	         "root,rsync/' /etc/rsyncd.conf; for i in $(seq 50); do sleep 0.1; "
	         "RSYNC_PASSWORD='wexyz|cGxhaW5wYXNz' rsync -q --list-only "
	         "rsync://rsync@127.0.0.1:8873/NetBackup/ && { kill $d; exit 0; }; done; kill $d; "
	         "exit 1"});
	EXPECT_EQ(login.status, 0) << login.out << login.err;
}

TEST_F(PreFlash, UnreadablePortRangeEndsTheUpdateBeforeTheFlash)
{
	sb_.Write(kInfo, "ftplowport=\"" + std::string(200, '5') + "\"\ncodepage=\"950\"\n");
	auto r = Update();
	EXPECT_EQ(r.status, 21) << r.out << r.err << sb_.Syslog();
	EXPECT_TRUE(FlashUnchanged());
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
	            HasSubstr("Failed to accomplish the update! (errno = 21)"));
	/* The later steps did not run. */
	EXPECT_EQ(sb_.Read(kSecrets), kOldSecrets);
	EXPECT_THAT(sb_.Read(kInfo), HasSubstr("codepage=\"950\""));
}

TEST_F(PreFlash, NoConversionWithoutTheAnalysis)
{
	auto r = Update({"-g"});
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(sb_.Read(kInfo), kOldInfo);
	EXPECT_EQ(sb_.Read(kSecrets), kOldSecrets);
	EXPECT_THAT(sb_.Read("/etc/rsyncd.conf"), testing::Not(HasSubstr("use chroot")));
	EXPECT_FALSE(sb_.Exists("/etc/qelolocalbkp.conf"));
}

/* Every entry under the settings' folders, by appliance path: its kind,
 * mode, owner and content (a link's target). Not settings: the working
 * folder (the patch and the update's own records), the lock files the
 * writers share (removing one could break another's hold), the
 * databases' dumps that the media-database steps leave on the volume (the
 * only copy of what they dropped), and the system archive, which the
 * whole-flash procedure moves onto the volume even after a rollback. */
std::map<std::string, std::string> Settings(const Sandbox &sb)
{
	std::map<std::string, std::string> tree;
	const std::string root = sb.Host("/");
	for (const char *top : {"/etc", "/usr/qelo/etc", "/volume1", "/var/services"}) {
		std::error_code ec;
		for (fs::recursive_directory_iterator it(sb.Host(top), ec), end; it != end;
		     it.increment(ec)) {
			std::string path = "/" + fs::relative(it->path(), root).string();
			if (path.starts_with(std::string(kPatch)) ||
			    path.starts_with("/volume1/.@pgsql_upgrade") ||
			    path == "/volume1/QeloUpgrade.tar.gz") {
				it.disable_recursion_pending();
				continue;
			}
			struct stat st;
			if (path.ends_with(".lock") || lstat(it->path().c_str(), &st) != 0)
				continue;
			std::string &entry = tree[path];
			entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
			        std::to_string(st.st_gid) + "\n";
			if (S_ISLNK(st.st_mode))
				entry += fs::read_symlink(it->path()).string();
			else if (S_ISREG(st.st_mode))
				entry += sb.Read(path);
		}
	}
	return tree;
}

/* An old appliance whose settings every conversion before the flash and
 * every step of the configuration stage changes. */
void LayOutConvertible(Sandbox &sb, const char *layout = "fis")
{
	LayOutFlash(sb, layout);
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	sb.Write(kInfo, sb.Read(kInfo) + "ftpipautodeny=\"yes\"\ncodepage_apple=\"10002\"\n"
	                                 "ftplowport=\"55536\"\nftphighport=\"55899\"\n"
	                                 "usbbkpid=\"20090331140509-3\"\n");
	sb.Write("/etc.defaults/qeloinfo.conf",
	         sb.Read("/etc.defaults/qeloinfo.conf") + "maxshares=\"256\"\n");
	sb.Write(kSecrets, kOldSecrets, 0640);
	sb.Write("/etc/hosts.deny", "ALL: 10.0.0.9\n");
	sb.Write("/usr/qelo/etc/smb.conf", sb.Read("/usr/qelo/etc/smb.conf") +
	                                           "[public]\n\tpath=/volume1/public\n"
	                                           "\tftp write only=yes\n");
}

void ExpectSettingsAsBefore(const std::map<std::string, std::string> &before, const Sandbox &sb)
{
	const auto after = Settings(sb);
	for (const auto &[path, entry] : before) {
		auto now = after.find(path);
		if (now == after.end())
			ADD_FAILURE() << path << " is gone";
		else
			EXPECT_EQ(now->second, entry) << path;
	}
	for (const auto &[path, entry] : after)
		EXPECT_TRUE(before.contains(path)) << path << " was created";
	EXPECT_FALSE(sb.Exists(std::string(kPatch) + "/s@ttings"));
}

/* A folder where the configuration stage removes a file: its essential
 * step fails (17). */
void FailEssentialStep(Sandbox &sb)
{
	fs::remove(sb.Host("/usr/qelo/etc/manutil.conf"));
	sb.Write("/usr/qelo/etc/manutil.conf/keep", "");
}

/* Users' homes with content, which a renamed account takes along. */
void WithHomes(Sandbox &sb)
{
	sb.Write(kInfo, sb.Read(kInfo) + "userHomeEnable=\"yes\"\n");
	for (const char *user : {"ftp", "alice"})
		sb.Write(std::string("/var/services/homes/") + user + "/notes.txt", user);
}

/* An update that fails after the first conversion, at each of its failure
 * exits, leaves every setting as it was before it: the old firmware, which
 * the flash still or again holds, runs on its own settings. */
TEST(FailedUpdate, PutsTheSettingsBackAtEachFailureExit)
{
	struct Case {
		const char *name;
		std::function<void(Sandbox &)> prep;
		int code;
		const char *layout = "fis";
	};
	const Case kCases[] = {
	        {"refused patch",
	         [](Sandbox &sb) { sb.Write(std::string(kPatch) + "/zImage", ""); }, 19},
	        {"failed write, rolled back",
	         [](Sandbox &sb) { sb.Write("/sim/flash.faults", "fail mtd1 write 1-3 EIO\n"); },
	         20},
	        {"failed essential step, homes moved with the FTP account",
	         [](Sandbox &sb) {
		         FailEssentialStep(sb);
		         WithHomes(sb);
	         },
	         17},
	        {"failed essential step on a whole-flash device",
	         [](Sandbox &sb) { FailEssentialStep(sb); }, 17, "whole"},
	};
	for (const Case &c : kCases) {
		SCOPED_TRACE(c.name);
		Sandbox sb{{"base", "patch", "services", "config"}};
		LayOutConvertible(sb, c.layout);
		c.prep(sb);
		const auto before = Settings(sb);

		auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
		EXPECT_EQ(r.status, c.code) << r.out << r.err << sb.Syslog();
		ExpectSettingsAsBefore(before, sb);
		EXPECT_THAT(sb.Read("/var/log/qeloupdate.log"),
		            HasSubstr("Failed to accomplish the update! (errno = " +
		                      std::to_string(c.code) + ")"));
	}
}

/* Killed while it puts the settings back (at the last rename but one of a
 * refused update, its restore's), the next run finishes the restore first:
 * refused again, it leaves the settings as they were before the first. */
TEST(FailedUpdate, KillDuringTheRestoreIsFinishedByTheRerun)
{
	QELO_NEED_STRACE();
	auto run = [](Sandbox &sb, int kill_at) {
		const std::vector<std::string> strace =
		        qelo::test::StraceArgv({.trace = "rename",
		                                .out = "/sim/kill.trace",
		                                .children = false,
		                                .kill = kill_at ? "rename" : "",
		                                .when = kill_at});
		std::vector<std::string> argv = strace;
		argv.push_back(std::string(kPatch) + "/updater");
		return sb.Run(argv, kPatch);
	};
	auto refused = [](Sandbox &sb) {
		LayOutConvertible(sb);
		sb.Write(std::string(kPatch) + "/zImage", "");
	};
	Sandbox counted{{"base", "patch", "services", "config"}};
	refused(counted);
	ASSERT_EQ(run(counted, 0).status, 19) << counted.Syslog();
	const int renames = static_cast<int>(
	        qelo::test::TracedCalls(counted.Read("/sim/kill.trace"), "rename").size());
	ASSERT_GT(renames, 2);

	Sandbox sb{{"base", "patch", "services", "config"}};
	refused(sb);
	const auto before = Settings(sb);
	ASSERT_EQ(run(sb, renames - 1).status, 128 + 9) << sb.Syslog();
	EXPECT_TRUE(sb.Exists(std::string(kPatch) + "/s@ttings/restoring"));
	auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	EXPECT_EQ(r.status, 19) << r.out << r.err << sb.Syslog();
	ExpectSettingsAsBefore(before, sb);
}

/* A record of kept settings that another update left in the working
 * folder (the system ran another build then) holds the settings of another
 * time: neither an update refused by the analysis, before it keeps
 * anything, nor one that fails after its own keeping puts it back. */
TEST(FailedUpdate, RecordOfAnotherUpdateIsNeverPutBack)
{
	for (bool refused_early : {true, false}) {
		SCOPED_TRACE(refused_early ? "refused by the analysis" : "refused patch");
		Sandbox sb{{"base", "patch", "services", "config"}};
		LayOutConvertible(sb);
		const std::string kept = std::string(kPatch) + "/s@ttings/";
		sb.Write(kept + "origin", "5\nother");
		sb.Write(kept + "index", "F\t644\t0\t0\t/etc/qeloinfo.conf\n");
		sb.Write(kept + "0", "stale=\"yes\"\n");
		sb.Write(kept + "restoring", "");
		if (refused_early)
			sb.Write("/etc.defaults/VERSION",
			         "majorversion=\"2\"\nminorversion=\"0\"\n"
			         "buildphase=\"0\"\nbuildnumber=\"900\"\n");
		else
			sb.Write(std::string(kPatch) + "/zImage", "");
		const auto before = Settings(sb);
		auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
		EXPECT_EQ(r.status, refused_early ? 10 : 19) << r.out << r.err << sb.Syslog();
		EXPECT_THAT(sb.Read(kInfo), testing::Not(HasSubstr("stale")));
		if (!refused_early)
			ExpectSettingsAsBefore(before, sb);
	}
}

/* Killed as it lets go of a record that an update of another patch left
 * on this system, once its first removal there is done, the update leaves nothing
 * that a rerun refused by the analysis (before it keeps anything) could
 * take for a whole record and put back in part. */
TEST(FailedUpdate, KillWhileAnotherRecordGoesLeavesNoneToPutBack)
{
	QELO_NEED_STRACE();
	constexpr char kRemovals[] = "unlink,unlinkat";
	auto run = [&](Sandbox &sb, int kill_at) {
		std::vector<std::string> argv =
		        qelo::test::StraceArgv({.trace = kRemovals,
		                                .out = "/sim/kill.trace",
		                                .fds = true,
		                                .children = false,
		                                .kill = kill_at ? kRemovals : "",
		                                .when = kill_at});
		argv.push_back(std::string(kPatch) + "/updater");
		return sb.Run(argv, kPatch);
	};
	const std::string kept = std::string(kPatch) + "/s@ttings/";
	const std::vector<std::string> files = {kInfo,          kSecrets,     "/etc/hosts.deny",
	                                        "/etc/crontab", "/etc/group", "/etc/rsyncd.conf"};
	auto lay_out = [&](Sandbox &sb) {
		LayOutConvertible(sb);
		sb.Write(std::string(kPatch) + "/zImage", "");
		const std::string system = sb.Read("/etc.defaults/VERSION");
		sb.Write(kept + "origin",
		         std::to_string(system.size()) + "\n" + system + "another patch");
		std::string index;
		for (size_t n = 0; n < files.size(); n++) {
			index += "F\t644\t0\t0\t" + files[n] + "\n";
			sb.Write(kept + std::to_string(n), "stale\n");
		}
		sb.Write(kept + "index", index);
	};

	/* The first removal in the record, counted in a run not killed; the
	 * kill comes at the call after it. */
	Sandbox counted{{"base", "patch", "services", "config"}};
	lay_out(counted);
	ASSERT_EQ(run(counted, 0).status, 19) << counted.Syslog();
	int first = 0;
	{
		std::istringstream trace(counted.Read("/sim/kill.trace"));
		int n = 0;
		for (std::string line; !first && std::getline(trace, line);)
			if (line.starts_with("unlink(") || line.starts_with("unlinkat(")) {
				n++;
				if (line.find("s@ttings") != std::string::npos)
					first = n;
			}
	}
	ASSERT_GT(first, 0);

	Sandbox sb{{"base", "patch", "services", "config"}};
	lay_out(sb);
	ASSERT_EQ(run(sb, first + 1).status, 128 + 9) << sb.Syslog();
	/* The patch now has the system's build: the analysis refuses it. */
	auto build_line = [](const std::string &version) {
		const size_t at = version.find("buildnumber=");
		return version.substr(at, version.find('\n', at) - at);
	};
	std::string patch = sb.Read(std::string(kPatch) + "/VERSION");
	const std::string old_build = build_line(patch);
	patch.replace(patch.find(old_build), old_build.size(),
	              build_line(sb.Read("/etc.defaults/VERSION")));
	sb.Write(std::string(kPatch) + "/VERSION", patch);
	auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	EXPECT_EQ(r.status, 10) << r.out << r.err << sb.Syslog();
	for (const std::string &file : files)
		EXPECT_THAT(sb.Read(file), testing::Not(HasSubstr("stale"))) << file;
	EXPECT_THAT(sb.Read("/var/log/qeloupdate.log"),
	            testing::Not(HasSubstr("could not all be put back")));
}

/* The account files that the system's account tools write beside the
 * update, and the files of their own (their backups "<file>-"). */
bool AccountToolsFile(const std::string &path)
{
	for (const char *file : {"/etc/passwd", "/etc/shadow", "/etc/group"})
		if (path == file)
			return true;
	return false;
}
bool AccountToolsOwnFile(const std::string &path)
{
	for (const char *file : {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow"})
		if (path == std::string(file) + "-")
			return true;
	return path == "/etc/gshadow" || path.starts_with("/etc/sub");
}

/* Every setting but those in others is as before; each of others holds
 * what its other writer made of it, or the update log names it as left. */
void ExpectOnlyOthersChanges(const std::map<std::string, std::string> &before,
                             const std::map<std::string, std::string> &others, const Sandbox &sb)
{
	const auto after = Settings(sb);
	const std::string log = sb.Read("/var/log/qeloupdate.log");
	EXPECT_THAT(log, testing::Not(HasSubstr("could not all be put back")));
	for (const auto &[path, entry] : after) {
		if (AccountToolsOwnFile(path))
			continue;
		if (AccountToolsFile(path) || others.contains(path)) {
			const auto made = others.find(path);
			if (made == others.end() || made->second != entry) {
				EXPECT_THAT(log, HasSubstr("left as it is: " + path)) << path;
			}
			continue;
		}
		/* A file of a set that another changed stays with the set. */
		const auto was = before.find(path);
		if (was == before.end()) {
			ADD_FAILURE() << path << " was created";
		} else if (entry != was->second) {
			EXPECT_THAT(log, HasSubstr("which another changed while the update ran: " +
			                           path))
			        << path;
		}
	}
	EXPECT_FALSE(sb.Exists(std::string(kPatch) + "/s@ttings"));
}

/* The system's tools add users and groups and set their passwords while an
 * update runs whose essential step fails: each of their changes stays
 * (none of their commands fails for the update's locks), the rest goes
 * back, and a file the update leaves because of them is named. */
TEST(FailedUpdate, AccountToolsChangesWhileItRunsStay)
{
	Sandbox sb{{"base", "patch", "services", "config"}};
	LayOutConvertible(sb);
	FailEssentialStep(sb);
	const auto before = Settings(sb);
	const std::string script =
	        "exec 2>&1; set -e; n=0; hash='$1$qelo$ATtWroXX8Z9E3B.hhrpfV1'; while [ ! -e "
	        "/tmp/update.ended ] && [ $n -lt 60 ]; do "
	        "n=$((n + 1)); useradd -M -u $((3000 + n)) w$n; groupadd -g $((70000 + n)) g$n; "
	        "echo \"w$n:$hash\" | chpasswd -e; echo $n >/tmp/tools.made; done";
	auto tools = sb.Start({"/bin/sh", "-c", script}, sb.Host("/tmp/tools.out"));
	auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	sb.Write("/tmp/update.ended", "");
	EXPECT_EQ(tools.Stop(), 0) << sb.Read("/tmp/tools.out");
	EXPECT_EQ(r.status, 17) << r.out << r.err << sb.Syslog();

	const int made = std::atoi(sb.Read("/tmp/tools.made").c_str());
	ASSERT_GT(made, 1) << "the tools made their changes after the update";
	const std::string passwd = sb.Read("/etc/passwd"), shadow = sb.Read("/etc/shadow"),
	                  group = sb.Read("/etc/group");
	for (int n = 1; n <= made; n++) {
		const std::string user = "w" + std::to_string(n);
		EXPECT_THAT(passwd, HasSubstr("\n" + user + ":x:" + std::to_string(3000 + n)));
		EXPECT_THAT(group, HasSubstr("\ng" + std::to_string(n) + ":"));
		const size_t at = shadow.find("\n" + user + ":");
		ASSERT_NE(at, std::string::npos) << user;
		EXPECT_EQ(shadow.substr(at + user.size() + 2, 8), "$1$qelo$")
		        << user << ": no password";
	}
	ExpectOnlyOthersChanges(before, {}, sb);
	/* The group store's index lines are no groups to the checker. */
	auto check = sb.Run({"/bin/sh", "-c",
	                     "pwck -r -q; p=$?; grep -v '^#' /etc/group >/tmp/group.check; "
	                     "grpck -r /tmp/group.check; echo $p $?"});
	/* Each checker's code on its own: 2 is a bad entry found. */
	const std::string last = check.out.substr(check.out.rfind('\n', check.out.size() - 2) + 1);
	int pwck = -1, grpck = -1;
	ASSERT_EQ(std::sscanf(last.c_str(), "%d %d", &pwck, &grpck), 2) << check.out;
	EXPECT_NE(pwck, 2) << check.out << check.err;
	EXPECT_NE(grpck, 2) << check.out << check.err;
}

/* A person adds a user and a share after an update was killed; its rerun
 * fails (a refused patch, a failed flash write): what the person made
 * stays, what the update changed and nobody else touched goes back. */
TEST(FailedUpdate, ChangesBetweenAKilledRunAndItsRerunStay)
{
	QELO_NEED_STRACE();
	struct Case {
		const char *name;
		std::function<void(Sandbox &)> fail;
		int code;
	};
	const Case kCases[] = {
	        {"refused patch",
	         [](Sandbox &sb) { sb.Write(std::string(kPatch) + "/zImage", ""); }, 19},
	        {"failed write",
	         [](Sandbox &sb) { sb.Write("/sim/flash.faults", "fail mtd1 write 1-3 EIO\n"); },
	         20},
	};
	for (const Case &c : kCases) {
		SCOPED_TRACE(c.name);
		Sandbox sb{{"base", "patch", "services"}};
		LayOutConvertible(sb);
		const auto before = Settings(sb);
		std::vector<std::string> argv = qelo::test::StraceArgv({.trace = "rename",
		                                                        .out = "/sim/kill.trace",
		                                                        .children = false,
		                                                        .kill = "rename",
		                                                        .when = 8});
		argv.push_back(std::string(kPatch) + "/updater");
		ASSERT_EQ(sb.Run(argv, kPatch).status, 128 + 9) << sb.Syslog();
		ASSERT_TRUE(sb.Exists(std::string(kPatch) + "/s@ttings/index"));

		ASSERT_EQ(sb.Run({"useradd", "-M", "zoe"}).status, 0);
		const char *kSmbConf = "/usr/qelo/etc/smb.conf";
		sb.Write(kSmbConf, sb.Read(kSmbConf) + "[zoe]\n\tpath=/volume1/zoe\n");
		const auto person = Settings(sb);
		c.fail(sb);
		auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
		EXPECT_EQ(r.status, c.code) << r.out << r.err << sb.Syslog();

		EXPECT_THAT(sb.Read("/etc/passwd"), HasSubstr("\nzoe:"));
		EXPECT_THAT(sb.Read(kSmbConf), HasSubstr("[zoe]"));
		std::map<std::string, std::string> others;
		for (const auto &[path, entry] : person)
			if (AccountToolsFile(path) || path == kSmbConf)
				others[path] = entry;
		ExpectOnlyOthersChanges(before, others, sb);
	}
}

/* The update, its renames traced into /sim/kill.trace; killed at its
 * kill_at-th rename unless kill_at is 0. */
RunResult RunKilledAtRename(Sandbox &sb, int kill_at)
{
	std::vector<std::string> argv = qelo::test::StraceArgv({.trace = "rename",
	                                                        .out = "/sim/kill.trace",
	                                                        .children = false,
	                                                        .kill = kill_at ? "rename" : "",
	                                                        .when = kill_at});
	argv.push_back(std::string(kPatch) + "/updater");
	return sb.Run(argv, kPatch);
}

/* Killed once the old USB backup was converted (its keys gone from
 * qeloinfo.conf, the local set written), then qeloinfo.conf edited by a
 * person: another patch lets the killed update's record go with the flash
 * as before and leaves the conversion's source and target together, so
 * the converted set stays and is not made again from defaults. */
TEST(KilledUpdate, ConvertedBackupStaysWithItsEditedSource)
{
	QELO_NEED_STRACE();
	auto lay_out = [](Sandbox &sb) {
		LayOutConvertible(sb);
		sb.Write(kInfo, sb.Read(kInfo) + "usbbkpshares=\"photo\"\n");
	};
	/* The kill comes as the schedule moves, once the keys are gone. */
	Sandbox counted{{"base", "patch", "services"}};
	lay_out(counted);
	ASSERT_EQ(RunKilledAtRename(counted, 0).status, 0) << counted.Syslog();
	const auto renames = qelo::test::TracedCalls(counted.Read("/sim/kill.trace"), "rename");
	const auto moved = std::find_if(renames.begin(), renames.end(), [](const std::string &c) {
		return c.find("\"/etc/crontab\"") != std::string::npos;
	});
	ASSERT_NE(moved, renames.end());

	Sandbox sb{{"base", "patch", "services"}};
	lay_out(sb);
	ASSERT_EQ(RunKilledAtRename(sb, static_cast<int>(moved - renames.begin()) + 1).status,
	          128 + 9)
	        << sb.Syslog();
	ASSERT_THAT(sb.Read(kInfo), Not(HasSubstr("usbbkp")));
	const std::string converted = sb.Read("/etc/qelolocalbkp.conf");
	ASSERT_THAT(converted, HasSubstr("\tbkp_shares=\"photo\"\n"));
	std::string info = sb.Read(kInfo);
	info.replace(info.find("hostname=\"qelobox\""), 18, "hostname=\"renamed\"");
	sb.Write(kInfo, info);
	const std::string version = std::string(kPatch) + "/VERSION";
	std::string text = sb.Read(version);
	text.replace(text.find("\"702\""), 5, "\"703\"");
	sb.Write(version, text);

	auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	EXPECT_EQ(r.status, 0) << r.out << r.err << sb.Syslog();
	EXPECT_THAT(sb.Read(kInfo), HasSubstr("hostname=\"renamed\""));
	EXPECT_EQ(sb.Read("/etc/qelolocalbkp.conf"), converted);
	EXPECT_THAT(sb.Read("/etc/crontab"), HasSubstr("qelolocalbkp -a \"MyBackupSet\""));
}

/* Killed once it had lowered the MTU for the run, the update's rerun ends
 * well with the user's MTU, which the first run kept; so does every later
 * run that lets the record of an update killed in its configuration stage
 * go (the settings that update made stay for its firmware). */
TEST(KilledUpdate, RerunRestoresTheUsersMtu)
{
	QELO_NEED_STRACE();
	auto lay_out = [](Sandbox &sb) {
		LayOutFlash(sb, "fis");
		sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		std::string info = sb.Read(kInfo);
		info.replace(info.find("eth0_mtu=\"1500\""), 15, "eth0_mtu=\"9000\"");
		sb.Write(kInfo, info);
	};
	/* The kill comes at the rename after the one that lowered it, or at
	 * the stage's first change of the groups. */
	Sandbox counted{{"base", "patch"}};
	lay_out(counted);
	ASSERT_EQ(RunKilledAtRename(counted, 0).status, 0) << counted.Syslog();
	const auto renames = qelo::test::TracedCalls(counted.Read("/sim/kill.trace"), "rename");
	const auto lowered = std::find_if(renames.begin(), renames.end(), [](const std::string &c) {
		return c.find(kInfo) != std::string::npos;
	});
	ASSERT_NE(lowered, renames.end());
	const auto staged = std::find_if(renames.begin(), renames.end(), [](const std::string &c) {
		return c.find("\"/etc/group\"") != std::string::npos;
	});
	ASSERT_NE(staged, renames.end());

	const std::string other = "/volume1/other";
	struct Later {
		const char *name;
		std::vector<std::string>::const_iterator kill_at;
		std::function<RunResult(Sandbox &)> run;
	};
	const Later kLater[] = {
	        {"same patch", lowered,
	         [](Sandbox &sb) { return sb.Run({std::string(kPatch) + "/updater"}, kPatch); }},
	        {"another patch", staged,
	         [](Sandbox &sb) {
		         const std::string version = std::string(kPatch) + "/VERSION";
		         std::string text = sb.Read(version);
		         text.replace(text.find("\"702\""), 5, "\"703\"");
		         sb.Write(version, text);
		         return sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	         }},
	        {"another folder", staged,
	         [&other](Sandbox &sb) {
		         for (const char *f :
		              {"updater", "zImage", "rd.bin", "AllLib.tgz", "hda1.tgz", "VERSION"})
			         sb.Write(other + "/" + f, sb.Read(std::string(kPatch) + "/" + f),
			                  0755);
		         return sb.Run({other + "/updater"}, other);
	         }},
	        {"group update", staged,
	         [](Sandbox &sb) {
		         return sb.Run({std::string(kPatch) + "/updater", "-g"}, kPatch);
	         }},
	};
	for (const Later &later : kLater) {
		SCOPED_TRACE(later.name);
		Sandbox sb{{"base", "patch"}};
		lay_out(sb);
		ASSERT_EQ(
		        RunKilledAtRename(sb, static_cast<int>(later.kill_at - renames.begin()) + 2)
		                .status,
		        128 + 9)
		        << sb.Syslog();
		ASSERT_THAT(sb.Read(kInfo), HasSubstr("eth0_mtu=\"1500\""));

		auto r = later.run(sb);
		EXPECT_EQ(r.status, 0) << r.out << r.err << sb.Syslog();
		EXPECT_THAT(sb.Read(kInfo), HasSubstr("eth0_mtu=\"9000\""));
	}
}

/* What another program does beside the update, run by the network start
 * script when the bond's conversion stops the network: after the account
 * steps, before the stage's end and the restore. */
TEST(InnerBeside, SdkWriter)
{
	const char *which = std::getenv("QELO_BESIDE");
	if (!which)
		GTEST_SKIP() << "run by FailedUpdate.OneWriterBesideLeavesEachSetWhole";
	if (!strcmp(which, "chroot")) {
		PSLIBSZLIST list = PslSLIBSzListAlloc(512);
		ASSERT_NE(list, nullptr);
		ASSERT_GE(SLIBSzListPush(&list, "alice"), 0);
		EXPECT_EQ(QELOFTPAddChrootUser(list), 0);
		SLIBSzListFree(list);
	} else if (!strcmp(which, "block")) {
		EXPECT_EQ(QELOAutoBlockIPAdd("10.0.0.7"), 0);
	} else {
		EXPECT_EQ(QELONetSetMTUValue("7000", "eth0"), 0);
	}
}

/* The regular account that had the name "ftp" (uid 1026), as passwd names
 * it: its shadow and Samba lines and its home agree with that name. */
void ExpectRegularFtpAccountWhole(const Sandbox &sb, const std::string &hash)
{
	std::istringstream passwd(sb.Read("/etc/passwd"));
	std::string name;
	for (std::string line; name.empty() && std::getline(passwd, line);)
		if (line.find(":x:1026:") != std::string::npos)
			name = line.substr(0, line.find(':'));
	ASSERT_FALSE(name.empty()) << sb.Read("/etc/passwd");
	EXPECT_THAT(sb.Read("/etc/shadow"), HasSubstr("\n" + name + ":" + hash + ":"));
	EXPECT_THAT(sb.Read("/usr/qelo/etc/private/smbpasswd"), HasSubstr("\n" + name + ":1026:"));
	EXPECT_EQ(sb.Read("/var/services/homes/" + name + "/notes.txt"), "ftp");
}

/* One other writer runs beside an update whose essential step fails, on an
 * old appliance with a bond, homes and a raised MTU: the account files and
 * the homes are put back together or left together, what another made is
 * never removed, and the MTU another set stays. pwck and grpck judge the
 * accounts after every exit. */
TEST(FailedUpdate, OneWriterBesideLeavesEachSetWhole)
{
	const std::string self = fs::read_symlink("/proc/self/exe").string();
	auto sdk = [&self](const char *which) {
		return "QELO_BESIDE=" + std::string(which) + " " + self +
		       " --gtest_filter=InnerBeside.SdkWriter";
	};
	constexpr char kFtpHash[] = "$1$12345678$o2n/JiO/h5VviOInWJ4OQ/";
	constexpr char kNewHash[] = "$1$qelo$ATtWroXX8Z9E3B.hhrpfV1";
	struct Case {
		const char *name;
		std::string beside;
		std::function<void(const Sandbox &)> check;
		int code = 17;
	};
	const Case kCases[] = {
	        {"usermod -c", "usermod -c 'Alice Changed' alice",
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read("/etc/passwd"), HasSubstr(":1027:100:Alice Changed:"));
	         }},
	        {"chpasswd -e", "echo 'ftp1:" + std::string(kNewHash) + "' | chpasswd -e",
	         [&](const Sandbox &sb) { ExpectRegularFtpAccountWhole(sb, kNewHash); }},
	        {"groupadd", "groupadd -g 70001 g1",
	         [](const Sandbox &sb) { EXPECT_THAT(sb.Read("/etc/group"), HasSubstr("\ng1:")); }},
	        {"gpasswd -a", "gpasswd -a admin administrators",
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read("/etc/group"), HasSubstr("\nadministrators:x:101:"));
	         }},
	        {"useradd", "useradd -M -u 3001 wu1",
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read("/etc/passwd"), HasSubstr("\nwu1:x:3001:"));
		         EXPECT_THAT(sb.Read("/etc/shadow"), HasSubstr("\nwu1:"));
	         }},
	        {"chroot list made", sdk("chroot"),
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read("/usr/qelo/etc/ftpchroot.conf"), HasSubstr("alice"));
	         }},
	        {"address blocked", sdk("block"),
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read("/etc/qeloIPs.deny"),
		                     HasSubstr(std::string("\x0a\0\0\x07", 4)));
	         }},
	        {"MTU set", sdk("mtu"),
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read(kInfo), HasSubstr("eth0_mtu=\"7000\""));
	         }},
	        {"MTU set, update ends well", sdk("mtu"),
	         [](const Sandbox &sb) {
		         EXPECT_THAT(sb.Read(kInfo), HasSubstr("eth0_mtu=\"7000\""));
	         },
	         0},
	};
	for (const Case &c : kCases) {
		SCOPED_TRACE(c.name);
		Sandbox sb{{"base", "patch", "services", "config", "bond"}};
		LayOutConvertible(sb);
		if (c.code)
			FailEssentialStep(sb);
		WithHomes(sb);
		sb.Write(kInfo, sb.Read(kInfo) + "eth0_mtu=\"9000\"\n");
		sb.Write("/tmp/beside.sh", c.beside + "\n");
		sb.Write("/etc/rc.network",
		         "#!/bin/sh\nif [ \"$1\" = stop ] && [ ! -e /tmp/beside.status ]; then "
		         "sh /tmp/beside.sh >/tmp/beside.out 2>&1; echo $? >/tmp/beside.status; "
		         "fi\n",
		         0755);
		sb.Write("/etc/shadow",
		         sb.Read("/etc/shadow") + "OSTRA\\carol:!:14000:0:99999:7:::\n");
		const auto before = Settings(sb);

		auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
		EXPECT_EQ(r.status, c.code) << r.out << r.err << sb.Syslog();
		ASSERT_EQ(sb.Read("/tmp/beside.status"), "0\n") << sb.Read("/tmp/beside.out");
		c.check(sb);
		if (c.code)
			ExpectRegularFtpAccountWhole(
			        sb, c.name == std::string("chpasswd -e") ? kNewHash : kFtpHash);
		auto check = sb.Run({"/bin/sh", "-c",
		                     "pwck -r -q; p=$?; grep -v '^#' /etc/group >/tmp/group.check; "
		                     "grpck -r /tmp/group.check; echo $p $?"});
		EXPECT_EQ(check.out, "0 0\n") << check.err;
		/* An account file that is not as before is named as left. */
		const std::string log = sb.Read("/var/log/qeloupdate.log");
		EXPECT_THAT(log, Not(HasSubstr("could not all be put back")));
		const auto after = Settings(sb);
		for (const char *file :
		     {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/group_desc",
		      "/etc/qelouser.conf", "/usr/qelo/etc/private/smbpasswd"})
			if (c.code && after.at(file) != before.at(file)) {
				EXPECT_THAT(log, HasSubstr(std::string(": ") + file + "\n"))
				        << file;
			}
	}
}

} // namespace

/* Whole updates of an old appliance ("config" over "base" and "patch") in
 * the sandbox, judged at the configuration stage: what each raised flag
 * changes on the system (the account files judged by pwck, grpck and
 * getent), a failing essential step rolling the flash back with code 17,
 * and -g leaving the configuration alone. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qelo/bdb.h"
#include "qelo/group.h"
#include "qelo/user.h"
#include "slib/err.h"
#include "support/flash.h"
#include "support/kill_point.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::LayOutFlash;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;
using testing::Not;
using Lines = std::vector<std::string>;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kMySql[] = "/var/packages/SqueezeCenter/target/MySQL/";
constexpr int kDevices = 8;

std::string Dev(int n)
{
	return "/dev/mtd" + std::to_string(n);
}

class OldAppliance : public testing::Test
{
protected:
	OldAppliance()
	{
		LayOutFlash(sb_, "fis");
		sb_.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		for (int n = 0; n < kDevices; ++n)
			flash_.push_back(sb_.Read(Dev(n)));
		for (const char *path : {"/etc/shadow", "/usr/qelo/etc/private/smbpasswd"})
			EXPECT_EQ(chmod(sb_.Host(path).c_str(), 0664), 0);
	}

	void SetRunningBuild(int build)
	{
		sb_.Write("/etc.defaults/VERSION", "majorversion=\"2\"\nminorversion=\"0\"\n"
		                                   "buildphase=\"0\"\nbuildnumber=\"" +
		                                           std::to_string(build) + "\"\n");
	}
	RunResult Update(const Lines &args = {})
	{
		Lines argv{std::string(kPatch) + "/updater"};
		argv.insert(argv.end(), args.begin(), args.end());
		return sb_.Run(argv, kPatch);
	}
	/* Every progress line written, "stage:value:". */
	Lines Progress() const
	{
		Lines seq;
		std::istringstream in(sb_.Read("/sim/progress.journal"));
		for (std::string line; std::getline(in, line);)
			seq.push_back(line.substr(0, line.find(':', 2) + 1));
		return seq;
	}
	Lines Tail(size_t n) const
	{
		Lines seq = Progress();
		return Lines(seq.end() - std::min(n, seq.size()), seq.end());
	}
	mode_t Mode(const std::string &path) const
	{
		struct stat st;
		return stat(sb_.Host(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
	}
	std::string Link(const std::string &path) const
	{
		std::error_code ec;
		return fs::read_symlink(sb_.Host(path), ec).string();
	}

	/* The names in /etc that begin with "rc" or "fstab", sorted. */
	Lines RcAndFstab() const
	{
		Lines names = qelo::test::NamesIn(sb_.Host("/etc"));
		std::erase_if(names, [](const std::string &name) {
			return !name.starts_with("rc") && !name.starts_with("fstab");
		});
		return names;
	}

	Sandbox sb_{{"base", "patch", "config"}};
	std::vector<std::string> flash_;
};

/* Build 100 of an old single-disk model raises every flag of the stage. */
TEST_F(OldAppliance, EveryFlagOfAnOldBuildTakesEffect)
{
	sb_.Write("/usr/qelo/etc/smb.conf", sb_.Read("/usr/qelo/etc/smb.conf") +
	                                            "[public]\n\tpath=/volume1/public\n"
	                                            "\tftp write only=yes\n");
	sb_.Write("/etc/hosts.deny", "ALL: 10.0.0.9\n");
	sb_.Write(kInfo, sb_.Read(kInfo) + "ftpipautodeny=\"yes\"\n");
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(Tail(5), (Lines{"P:100:", "C:0:", "C:100:", "R:0:", "R:0:"}));

	for (const char *gone :
	     {"/usr/qelo/etc/rc.atalk", "/usr/qelo/etc/papd.conf", "/etc/profile",
	      "/usr/qelo/etc/rc.d/S78JumboFrame.sh", "/usr/qelo/etc/manutil.conf",
	      "/usr/qelo/etc/php.ini", "/etc/rc", "/etc/fstab"})
		EXPECT_FALSE(sb_.Exists(gone)) << gone;
	for (const char *saved : {"configs/qeloinfo.conf", "configs/smb.conf", "logs/messages"}) {
		std::string name = fs::path(saved).filename();
		EXPECT_EQ(sb_.Read("/volume1/s@vedconfig/" + name),
		          sb_.Read(std::string("/writeable/") + saved))
		        << saved;
	}
	/* grep -v of both texts over the fixture's crontab. */
	EXPECT_EQ(sb_.Read("/etc/crontab"),
	          "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
	          "30\t2\t*\t*\t*\troot\t/usr/qelo/bin/qelobackup --run 1\n"
	          "5\t3\t*\t*\t0\troot\t/usr/sbin/ntpdate -b pool.ntp.org\n");
	EXPECT_EQ(RcAndFstab(), Lines{"rc.network"});
	std::string info = sb_.Read(kInfo);
	EXPECT_THAT(info, HasSubstr("eth0_mtu=\"4000\"\n"));
	EXPECT_THAT(info, Not(HasSubstr("MTUValue")));
	EXPECT_THAT(info, Not(HasSubstr("eventtest")));
	EXPECT_THAT(info, HasSubstr("hostname=\"qelobox\"\n"));
	/* The FTP conversions: the share's option, the refused address moved
	 * into auto-blocking with the old auto-deny's settings. */
	/* (The FTP account move has the share store write the file anew.) */
	std::string smb = sb_.Read("/usr/qelo/etc/smb.conf");
	EXPECT_THAT(smb, HasSubstr("[public]\n"));
	for (const char *option : {"\tftp disable list=yes\n", "\tftp disable modify=yes\n",
	                           "\tftp disable download=yes\n"})
		EXPECT_THAT(smb, HasSubstr(option));
	EXPECT_THAT(smb, Not(HasSubstr("write only")));
	EXPECT_EQ(sb_.Read("/etc/hosts.deny"), "");
	EXPECT_EQ(sb_.Read("/etc/qeloIPs.deny").substr(4), std::string("\x0a\0\0\x09", 4));
	EXPECT_THAT(info, HasSubstr("autoblock_attempts=\"5\"\n"));
	EXPECT_THAT(info, Not(HasSubstr("ftpipautodeny")));
	/* The package's own file becomes the system's; its link stays. */
	EXPECT_EQ(Link(std::string(kMySql) + "errmsg.sys"),
	          "/usr/qelo/mysql/share/mysql/english/errmsg.sys");
	EXPECT_EQ(Link(std::string(kMySql) + "errmsg.txt"), "/opt/musicserver/errmsg.txt");
	EXPECT_EQ(Mode("/etc/shadow"), 0660u);
	EXPECT_EQ(Mode("/usr/qelo/etc/private/smbpasswd"), 0660u);

	/* The accounts: the regular "ftp" moved, the system FTP accounts and
	 * the mail server's added, the domain account gone, the homes moved,
	 * the misc file made; judged by the account tools and the C library. */
	std::string passwd = sb_.Read("/etc/passwd");
	for (const char *line : {"anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n",
	                         "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n",
	                         "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n",
	                         "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n",
	                         "ftp1:x:1026:100:FTP uploads:/var/services/homes/ftp1:/bin/sh\n",
	                         "alice:x:1027:100:Alice:/var/services/homes/alice:/bin/sh\n",
	                         "nobody:x:65534:65534:nobody:/nonexist:/sbin/nologin\n"})
		EXPECT_THAT(passwd, HasSubstr(line));
	EXPECT_THAT(passwd, Not(HasSubstr("carol")));
	EXPECT_THAT(sb_.Read("/etc/group"), HasSubstr("ftp1:x:65536:ftp1,alice\n"));
	EXPECT_EQ(sb_.Read("/etc/qelouser.conf"), "alice:11:alice@example.com\nftp1:11:\n");
	auto judge = sb_.Run({"sh", "-c",
	                      "pwck -qr /etc/passwd /etc/shadow && grep -v '^#' /etc/group "
	                      ">/tmp/group && grpck -r /tmp/group && getent passwd"});
	EXPECT_EQ(judge.status, 0) << judge.out << judge.err;
	EXPECT_EQ(judge.out, passwd);
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"), HasSubstr("Congratulation!!"));
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"), Not(HasSubstr("Failed step")));
	/* The base appliance's start script and indexer only record their calls. */
	EXPECT_EQ(sb_.Read("/sim/programs.journal"), "S20pgsql.sh start\nqeloindex -R all\n");
}

/* The first account changes after an update, run inside the updated
 * appliance by FirstChangesKeepWhatTheUpdateWrote: alice's password, then
 * a new group. */
TEST(InnerAfterUpdate, FirstChanges)
{
	if (!std::getenv("QELO_AFTER_UPDATE"))
		GTEST_SKIP() << "run by OldAppliance.FirstChangesKeepWhatTheUpdateWrote";
	PQELOUSER alice = nullptr;
	ASSERT_EQ(QELOUserGet("alice", &alice), 0) << std::hex << SLIBErrGet();
	PQELOUSER changed = nullptr;
	ASSERT_EQ(QELOUserAlloc(&changed, alice->szName, "new secret", alice->uid, alice->gid,
	                        alice->szGecos, alice->szHomeDir, alice->szShell, alice->expire,
	                        alice->bNoPasswdChange, alice->szMail, alice->privilege),
	          0);
	EXPECT_EQ(QELOUserSet("alice", changed), 0) << std::hex << SLIBErrGet();
	QELOUserFree(changed);
	QELOUserFree(alice);
	const char *members[] = {"alice", nullptr};
	PQELOGROUP group = nullptr;
	ASSERT_EQ(QELOGroupAlloc2(&group, "projects", -1, members), 0);
	EXPECT_EQ(QELOGroupSet(nullptr, group), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(group);
}

/* Every line that the update wrote to the account files stays through the
 * first user change and the first group change after it: the stores it
 * sealed early in the stage are older than its later direct writes (the
 * mail server's accounts and groups, the homes, the misc file), however
 * close in time. */
TEST_F(OldAppliance, FirstChangesKeepWhatTheUpdateWrote)
{
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	const char *files[] = {"/etc/passwd", "/etc/shadow", "/etc/qelouser.conf", "/etc/group"};
	/* As when the stage's last writes share the second of its seal: each
	 * file's time put back to the second its tree was stamped with. */
	const char *trees[] = {"/tmp/.db.user.name.0966", "/tmp/.db.user.shadow.0966",
	                       "/tmp/.db.user.misc.0966", "/tmp/.db.group.name.0966"};
	for (size_t i = 0; i < std::size(files); i++) {
		PQELOBDB tree = QELOBDbOpen(sb_.Host(trees[i]).c_str(), O_RDONLY, 0);
		ASSERT_NE(tree, nullptr) << trees[i];
		void *stamp = nullptr;
		ASSERT_EQ(QELOBDbConfSyncTimeGet(tree, &stamp), 0) << trees[i];
		uint32_t seconds = 0;
		std::memcpy(&seconds, stamp, 4);
		QELOBDbBufFree(stamp);
		QELOBDbClose(tree);
		const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, sb_.Host(files[i]).c_str(), times, 0), 0);
	}
	std::vector<std::string> updated;
	for (const char *file : files)
		updated.push_back(sb_.Read(file));
	EXPECT_THAT(updated[0], HasSubstr("postfix:x:125:"));
	EXPECT_THAT(updated[2], HasSubstr("alice:11:alice@example.com\n"));

	const std::string self = fs::read_symlink("/proc/self/exe").string();
	auto changes = sb_.Run({self, "--gtest_filter=InnerAfterUpdate.FirstChanges"}, "/",
	                       {"QELO_AFTER_UPDATE=1"});
	ASSERT_EQ(changes.status, 0) << changes.out << changes.err << sb_.Syslog();
	for (size_t i = 0; i < std::size(files); i++) {
		const std::string now = sb_.Read(files[i]);
		std::istringstream lines(updated[i]);
		for (std::string line; std::getline(lines, line);) {
			/* Only alice's password changed. */
			if (i == 1 && line.starts_with("alice:"))
				continue;
			/* The group store counts the new group's id and cleans
			 * the member lists: each group stays with its id. */
			if (i == 3 && line.starts_with("#"))
				continue;
			if (i == 3) {
				size_t gid_end =
				        line.find(':', line.find(':', line.find(':') + 1) + 1);
				line = "\n" + line.substr(0, gid_end + 1);
			}
			EXPECT_THAT(now, HasSubstr(line + (i == 3 ? "" : "\n"))) << files[i];
		}
	}
	EXPECT_THAT(sb_.Read("/etc/group"), HasSubstr("projects:x:"));
}

/* Build 300 has its MTU converted and moved, but manutil.conf cannot go:
 * the stage fails, the flash returns to its old bytes and the backups go.
 * The steps after the failure still ran; the settings they changed are put
 * back for the old firmware. */
TEST_F(OldAppliance, FailingEssentialStepRollsTheFlashBack)
{
	SetRunningBuild(300);
	sb_.Write(kInfo, "hostname=\"qelobox\"\ndefaultfs=\"ext3\"\nMTUValue=\"9000\"\n");
	fs::remove(sb_.Host("/usr/qelo/etc/manutil.conf"));
	sb_.Write("/usr/qelo/etc/manutil.conf/keep", "");

	auto r = Update();
	EXPECT_EQ(r.status, 17) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(Tail(3), (Lines{"P:100:", "C:0:", "C:-17:"}));
	for (int n = 0; n < kDevices; ++n)
		EXPECT_TRUE(sb_.Read(Dev(n)) == flash_[n]) << Dev(n) << " not rolled back";
	EXPECT_FALSE(sb_.Exists(std::string(kPatch) + "/b@ckup"));
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
	            HasSubstr("Failed to accomplish the update! (errno = 17)"));
	EXPECT_THAT(sb_.Syslog(), Not(HasSubstr("UPDTRollBack() fail")));
	EXPECT_EQ(sb_.Read(kInfo), "hostname=\"qelobox\"\ndefaultfs=\"ext3\"\nMTUValue=\"9000\"\n");
	EXPECT_TRUE(sb_.Exists("/etc/rc"));
	EXPECT_TRUE(sb_.Exists("/etc/fstab"));
}

/* The old firmware, which the rollback brings back, needs both "/etc/rc"
 * and "/etc/fstab": when one of them cannot go, the other stays too. */
TEST_F(OldAppliance, SavedConfigKeepsRcAndFstabTogether)
{
	std::string rc = sb_.Read("/etc/rc");
	ASSERT_FALSE(rc.empty());
	fs::remove(sb_.Host("/etc/fstab"));
	sb_.Write("/etc/fstab/keep", "");

	auto r = Update();
	EXPECT_EQ(r.status, 17) << r.out << r.err << sb_.Syslog();
	EXPECT_THAT(sb_.Syslog(), HasSubstr("(UPDTUpdateConfig) Failed to remove /etc/fstab, "));
	EXPECT_THAT(sb_.Syslog(), Not(HasSubstr("Failed to remove /etc/rc,")));
	EXPECT_EQ(sb_.Read("/etc/rc"), rc);
	EXPECT_TRUE(sb_.Exists("/etc/fstab/keep"));
	EXPECT_EQ(RcAndFstab(), (Lines{"fstab", "rc", "rc.network"}));
	for (int n = 0; n < kDevices; ++n)
		EXPECT_TRUE(sb_.Read(Dev(n)) == flash_[n]) << Dev(n) << " not rolled back";
}

/* The group store cannot be built (a member naming a group breaks it), so
 * the regular "ftp" group cannot be moved: the FTP accounts step fails the
 * stage and the flash goes back. */
TEST_F(OldAppliance, FailingFtpAccountsRollTheFlashBack)
{
	sb_.Write("/etc/group", sb_.Read("/etc/group") + "broken:x:70000:@ftp\n");

	auto r = Update();
	EXPECT_EQ(r.status, 17) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(Tail(3), (Lines{"P:100:", "C:0:", "C:-17:"}));
	for (int n = 0; n < kDevices; ++n)
		EXPECT_TRUE(sb_.Read(Dev(n)) == flash_[n]) << Dev(n) << " not rolled back";
	EXPECT_THAT(sb_.Syslog(), HasSubstr(" Failed to QELOGroupDBRebuild()."));
	EXPECT_THAT(sb_.Syslog(), HasSubstr(" Failed to add ftp user/group."));
	EXPECT_THAT(sb_.Read("/etc/passwd"), HasSubstr("\nftp:x:1026:"));
	EXPECT_THAT(sb_.Read("/etc/passwd"), Not(HasSubstr("ftp1:")));
}

/* An update retried after a rollback (manutil.conf cannot go the first
 * time) moves the regular "ftp" once and adds the system FTP accounts
 * once; the mail-submission group keeps the accounts the pre-flash step
 * left in it. */
TEST_F(OldAppliance, RetriedUpdateMovesTheRegularFtpAccountOnce)
{
	sb_.Write("/etc/passwd",
	          sb_.Read("/etc/passwd") + "mail:x:8:12:mail:/var/mail:/sbin/nologin\n");
	sb_.Write("/etc/shadow", sb_.Read("/etc/shadow") + "mail:*:14000:0:99999:7:::\n");
	sb_.Write("/etc/group", sb_.Read("/etc/group") + "mail:x:12:\nsmmsp:x:25:mail,nobody\n");
	const std::string manutil = sb_.Read("/usr/qelo/etc/manutil.conf");
	fs::remove(sb_.Host("/usr/qelo/etc/manutil.conf"));
	sb_.Write("/usr/qelo/etc/manutil.conf/keep", "");
	auto r = Update();
	ASSERT_EQ(r.status, 17) << r.out << r.err << sb_.Syslog();
	fs::remove_all(sb_.Host("/usr/qelo/etc/manutil.conf"));
	sb_.Write("/usr/qelo/etc/manutil.conf", manutil);
	r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();

	auto count = [](const std::string &text, const std::string &line) {
		size_t n = 0;
		for (size_t at = text.find(line); at != std::string::npos;
		     at = text.find(line, at + 1))
			n += at == 0 || text[at - 1] == '\n';
		return n;
	};
	const std::string passwd = sb_.Read("/etc/passwd"), group = sb_.Read("/etc/group");
	EXPECT_EQ(count(passwd, "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"), 1u);
	EXPECT_EQ(count(passwd, "anonymous:x:21:21:"), 1u);
	EXPECT_EQ(count(sb_.Read("/etc/shadow"), "ftp:*:10933:"), 1u);
	EXPECT_EQ(count(group, "ftp:x:21:"), 1u);
	EXPECT_EQ(count(passwd, "ftp1:x:1026:100:FTP uploads:"), 1u);
	EXPECT_EQ(count(passwd, "ftp2:"), 0u);
	EXPECT_EQ(count(group, "ftp2:"), 0u);
	EXPECT_EQ(count(group, "smmsp:x:25:mail,admin,nobody\n"), 1u) << group;
	auto judge = sb_.Run({"sh", "-c",
	                      "pwck -qr /etc/passwd /etc/shadow && grep -v '^#' /etc/group "
	                      ">/tmp/group && grpck -r /tmp/group"});
	EXPECT_EQ(judge.status, 0) << judge.out << judge.err;
}

/* Steps whose failures only log (a conversion before the flash, steps of
 * the stage: the crontab is a folder) leave the update to end well, and
 * the update log names each of them before its last line, so that the
 * reader knows to run the update again. */
TEST_F(OldAppliance, UpdateLogNamesEachFailedStepBeforeItsLastLine)
{
	fs::remove(sb_.Host("/etc/crontab"));
	sb_.Write("/etc/crontab/keep", "");
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	Lines lines;
	std::istringstream in(sb_.Read("/var/log/qeloupdate.log"));
	for (std::string line; std::getline(in, line);)
		lines.push_back(line.substr(line.find('\t') + 1));
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), "Congratulation!! The update has been completed!!");
	for (const char *step : {"ConvertUsbBackupConfig", "drop vacuumdb from the crontab",
	                         "drop the removal of /var/log/*.html from the crontab"})
		EXPECT_THAT(Lines(lines.begin(), lines.end() - 1),
		            testing::Contains(std::string("Failed step: ") + step +
		                              ". The update has to be run again."));
}

/* Build 100 converts the FTP write-only option before the move of the
 * regular "ftp" account rewrites the share settings from the share store,
 * which keeps no such option. When the converted file cannot be synced
 * (ENOSPC at its sync), the move is not made: the update fails with 17
 * naming the conversion, the settings come back with the option, and the
 * rerun converts it, so FTP users still cannot list the upload share. */
TEST(WriteOnlyShares, ConversionThatCannotBeWrittenStopsTheAccountMove)
{
	QELO_NEED_STRACE();
	Sandbox sb{{"base", "patch", "config", "ftpshares"}};
	LayOutFlash(sb, "fis");
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	const std::string shares = sb.Read("/usr/qelo/etc/smb.conf");
	auto update = [&sb](const Lines &strace) {
		Lines argv = strace;
		argv.push_back(std::string(kPatch) + "/updater");
		return sb.Run(argv, kPatch);
	};

	/* The first sync of the converted file, in a run that is not kept. */
	Sandbox counted{{"base", "patch", "config", "ftpshares"}};
	LayOutFlash(counted, "fis");
	counted.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	Lines trace = qelo::test::StraceArgv(
	        {.trace = "fsync", .out = "/sim/fsync.trace", .fds = true, .children = false});
	Lines argv = trace;
	argv.push_back(std::string(kPatch) + "/updater");
	ASSERT_EQ(counted.Run(argv, kPatch).status, 0) << counted.Syslog();
	const Lines syncs = qelo::test::TracedCalls(counted.Read("/sim/fsync.trace"), "fsync");
	const auto first = std::find_if(syncs.begin(), syncs.end(), [](const std::string &line) {
		return line.find("</usr/qelo/etc/smb.conf.tmp>") != std::string::npos;
	});
	ASSERT_NE(first, syncs.end());

	trace.insert(trace.end(), {"-e", "inject=fsync:error=ENOSPC:when=" +
	                                         std::to_string(first - syncs.begin() + 1)});
	auto r = update(trace);
	EXPECT_EQ(r.status, 17) << r.out << r.err << sb.Syslog();
	EXPECT_THAT(sb.Read("/var/log/qeloupdate.log"),
	            HasSubstr("Failed step: ConvertFTPWriteOnlyFlag."));
	EXPECT_EQ(sb.Read("/usr/qelo/etc/smb.conf"), shares);
	EXPECT_THAT(sb.Read("/etc/passwd"), Not(HasSubstr("ftp1:")));

	r = update({});
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb.Syslog();
	const std::string after = sb.Read("/usr/qelo/etc/smb.conf");
	const std::string uploads = after.substr(after.find("[uploads]"));
	EXPECT_THAT(uploads, HasSubstr("\tftp disable list=yes\n"));
	EXPECT_THAT(uploads, HasSubstr("\tftp disable download=yes\n"));
	EXPECT_THAT(after, Not(HasSubstr("ftp write only")));
	EXPECT_THAT(sb.Read("/etc/passwd"), HasSubstr("ftp1:"));
}

/* Build 612 hands an address refused in hosts.deny to auto-blocking. With
 * /etc on a tmpfs of 17 pages (this update needs 19 there), the address is
 * blocked only once the record of the event its block owes is written,
 * and that record stays until the event is: the update ends 0 naming the
 * step unless it did the whole of it, and the rerun with room leaves the
 * address blocked, its event logged and the event log's settings written. */
TEST(FullEtc, FtpBlockConversionLeavesWhatTheRerunNeeds)
{
	Sandbox sb{{"base", "patch", "services", "config", "ftpshares"}};
	LayOutFlash(sb, "fis");
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	sb.Write("/etc.defaults/VERSION", "majorversion=\"2\"\nminorversion=\"0\"\n"
	                                  "buildphase=\"0\"\nbuildnumber=\"612\"\n");
	sb.Write("/etc/hosts.deny", "ALL: 10.0.0.9\n");
	/* The tmpfs starts empty: /etc is copied in before the run and out
	 * after it. */
	fs::rename(sb.Host("/etc"), sb.Host("/etc.disk"));
	fs::create_directory(sb.Host("/etc"));
	sb.Write("/tmpfs", "/etc " + std::to_string(19 * 4096) + "\n");
	auto r = sb.Run({"sh", "-c",
	                 "cp -a /etc.disk/. /etc/ || exit 99; \"$@\"; rc=$?; rm -rf /etc.disk && "
	                 "cp -a /etc /etc.disk; exit $rc",
	                 "sh", std::string(kPatch) + "/updater"},
	                kPatch);
	EXPECT_EQ(r.status, 0) << r.out << r.err << sb.Syslog();
	fs::remove(sb.Host("/tmpfs"));
	fs::remove(sb.Host("/etc"));
	fs::rename(sb.Host("/etc.disk"), sb.Host("/etc"));
	const bool named =
	        sb.Read("/var/log/qeloupdate.log")
	                .find("Failed step: AutoBlockConvertFTPBlockIP.") != std::string::npos;
	const bool moved = sb.Read("/etc/hosts.deny").find("10.0.0.9") == std::string::npos;
	if (!named) {
		EXPECT_TRUE(moved);
		EXPECT_THAT(sb.Read("/var/log/qelosys.log"), HasSubstr("10.0.0.9"));
	} else if (moved) {
		EXPECT_EQ(sb.Read("/etc/ftpblock.pending"), "10.0.0.9\n");
	}

	r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb.Syslog();
	EXPECT_THAT(sb.Read("/etc/hosts.deny"), Not(HasSubstr("10.0.0.9")));
	EXPECT_EQ(sb.Read("/etc/qeloIPs.deny").substr(4, 4), std::string("\x0a\0\0\x09", 4));
	EXPECT_THAT(sb.Read("/var/log/qelosys.log"), HasSubstr("10.0.0.9"));
	EXPECT_TRUE(sb.Exists("/etc/qelolog.conf"));
	EXPECT_FALSE(sb.Exists("/etc/ftpblock.pending"));
}

TEST_F(OldAppliance, GroupUpdateLeavesTheConfigurationAlone)
{
	std::string info = sb_.Read(kInfo), crontab = sb_.Read("/etc/crontab");
	auto r = Update({"-g"});
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(Tail(5), (Lines{"P:100:", "C:0:", "C:100:", "R:0:", "R:0:"}));
	EXPECT_EQ(sb_.Read(kInfo), info);
	EXPECT_EQ(sb_.Read("/etc/crontab"), crontab);
	for (const char *kept : {"/usr/qelo/etc/manutil.conf", "/usr/qelo/etc/php.ini",
	                         "/usr/qelo/etc/rc.atalk", "/etc/rc"})
		EXPECT_TRUE(sb_.Exists(kept)) << kept;
	EXPECT_FALSE(sb_.Exists("/volume1/s@vedconfig"));
	EXPECT_THAT(sb_.Syslog(), Not(HasSubstr("UPDTUpdateConfig")));
	EXPECT_FALSE(sb_.Exists("/sim/programs.journal"));
}

} // namespace

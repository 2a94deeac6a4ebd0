/* The whole update of an old appliance ("config" with the shares of
 * "ftpshares" and the services' settings, over "base" and "patch") killed
 * by SIGKILL at one of its own renames or syncs, then run again: every rerun
 * must end 0 with the account files, smb.conf, the crontab, the settings
 * and the flash of one clean update, and the account checkers content.
 *
 * The suite runs a sample of the kill points, at most four a test, spread
 * over: the first rename that puts each file of /etc and /usr/qelo/etc in
 * place before the flash and after it, the renames of /etc/shadow that
 * follow one of /etc/passwd (a system account's second line), and the
 * syncs; each point is two whole updates, so the sample keeps the suite
 * within its time on a small machine.
 * QELO_KILL_EVERY_CALL=1 in the environment runs every rename and every
 * sync instead; run the program directly for that, it takes longer than a
 * CTest entry may. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/flash.h"
#include "support/flash_update.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::LayOutFlash;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using Lines = std::vector<std::string>;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kTrace[] = "/sim/kill.trace";
constexpr int kDevices = 8;

/* What the update converts, each to end as one clean update left it. */
constexpr const char *kJudged[] = {
        "/etc/passwd",
        "/etc/shadow",
        "/etc/group",
        "/etc/group_desc",
        "/etc/qelouser.conf",
        "/usr/qelo/etc/private/smbpasswd",
        "/usr/qelo/etc/smb.conf",
        "/etc/crontab",
        "/etc/qeloinfo.conf",
        "/etc/qelolocalbkp.conf",
        "/etc/qelonetbkp.conf",
        "/etc/rsyncd.conf",
        "/etc/rsyncd.secrets",
        "/etc/hosts.deny",
        "/etc/qelolog.conf",
};

using qelo::test::KillEveryCall;

/* The points a test kills at: all of them in the whole loop, else at most
 * four, the first and the last among them. */
std::vector<int> Sample(const std::vector<int> &points)
{
	return qelo::test::SamplePoints(points, 4);
}

/* The old appliance, laid out anew for every run: the regular "ftp" user
 * and group in the group lines ("users" too) and in the share lists, the
 * old USB backup with its schedule, the mail group without members, an
 * address refused to FTP. The build is the running one's when given; with
 * large_kernel the patch's kernel is of 1.5 MiB, as the demo's: the flash
 * is re-laid. */
struct OldBuild {
	int build = 0;
	bool large_kernel = false;
};

std::unique_ptr<Sandbox> OldAppliance(OldBuild old = {})
{
	auto sb = std::make_unique<Sandbox>(
	        Lines{"base", "patch", "services", "config", "ftpshares"});
	LayOutFlash(*sb, "fis");
	sb->CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	sb->Write("/etc/qeloinfo.conf", sb->Read("/etc/qeloinfo.conf") +
	                                        "usbbkpshares=\"public\"\n"
	                                        "usbbkpid=\"20090331140509-3\"\n");
	sb->Write("/etc.defaults/qeloinfo.conf",
	          sb->Read("/etc.defaults/qeloinfo.conf") + "maxshares=\"256\"\n");
	sb->Write("/etc/crontab", sb->Read("/etc/crontab") +
	                                  "30\t2\t*\t*\t1,3,5\troot\t/usr/qelo/bin/qelousbbkp\n");
	sb->Write("/etc/group", sb->Read("/etc/group") + "smmsp:x:25:\n");
	sb->Write("/etc/group_desc", "ftp:FTP uploaders\n");
	sb->Write("/etc/hosts.deny", "ALL: 10.0.0.9\n");
	if (old.build)
		sb->Write("/etc.defaults/VERSION", "majorversion=\"2\"\nminorversion=\"0\"\n"
		                                   "buildphase=\"0\"\nbuildnumber=\"" +
		                                           std::to_string(old.build) + "\"\n");
	sb->Write("/etc/shadow", sb->Read("/etc/shadow"), 0600);
	sb->Write("/usr/qelo/etc/private/smbpasswd", sb->Read("/usr/qelo/etc/private/smbpasswd"),
	          0600);
	sb->Write("/etc/rsyncd.secrets", sb->Read("/etc/rsyncd.secrets"), 0640);
	if (old.large_kernel)
		sb->Write(std::string(kPatch) + "/zImage", qelo::test::Pattern(0x180000 - 1000, 5));
	return sb;
}

/* Runs the update, its own renames and syncs traced (not its children's);
 * with when > 0 it is killed at that call of syscall. Then the account
 * checkers judge the files: their complaints, and the status when they
 * fail, go to /sim/accounts.check. */
RunResult Update(Sandbox &sb, const std::string &syscall = "", int when = 0)
{
	Lines argv{"sh", "-c",
	           "\"$@\"; rc=$?; "
	           "{ pwck -qr /etc/passwd /etc/shadow && grep -v '^#' /etc/group "
	           ">/tmp/group.check && grpck -r /tmp/group.check; } >/sim/accounts.check 2>&1 "
	           "|| echo \"status $?\" >>/sim/accounts.check; exit $rc",
	           "sh"};
	const Lines strace = qelo::test::StraceArgv({.trace = "rename,fsync",
	                                             .out = kTrace,
	                                             .children = false,
	                                             .kill = syscall,
	                                             .when = when});
	argv.insert(argv.end(), strace.begin(), strace.end());
	argv.push_back(std::string(kPatch) + "/updater");
	return sb.Run(argv, kPatch);
}

/* The name a traced rename puts in place. */
std::string Target(const std::string &call)
{
	size_t at = call.find("\", \"");
	return at == std::string::npos ? "" : call.substr(at + 4, call.find('"', at + 4) - at - 4);
}

/* Each judged file's mode, owner and content, and the flash. The Samba
 * password times that the update sets (those not before the test) are
 * the time of the run: they are told apart only from the old ones. */
std::map<std::string, std::string> State(const Sandbox &sb, time_t since)
{
	std::map<std::string, std::string> state;
	for (const char *path : kJudged)
		state[path] = qelo::test::ModeOwner(sb.Host(path)) + "\n" + sb.Read(path);
	std::string &smb = state["/usr/qelo/etc/private/smbpasswd"];
	/* "LCT-" and eight hex digits: the time of the password's last change. */
	constexpr std::string_view kLct = "LCT-";
	std::string out;
	size_t from = 0;
	for (size_t at = smb.find(kLct); at != std::string::npos; at = smb.find(kLct, at + 1)) {
		const std::string digits = smb.substr(at + kLct.size(), 8);
		if (digits.size() != 8 ||
		    digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
			continue;
		const time_t t = static_cast<time_t>(std::stoul(digits, nullptr, 16));
		out += smb.substr(from, at - from);
		out += t >= since ? "LCT-(set by the update)" : smb.substr(at, kLct.size() + 8);
		from = at + kLct.size() + 8;
	}
	smb = out + smb.substr(from);
	for (int n = 0; n < kDevices; ++n) {
		std::string dev = "/dev/mtd" + std::to_string(n);
		state[dev] = std::to_string(std::hash<std::string>{}(sb.Read(dev)));
	}
	return state;
}

/* The account checkers' verdicts after the last run: "" when both are
 * content. */
std::string AccountCheck(const Sandbox &sb)
{
	return sb.Read("/sim/accounts.check");
}

class UpdateKill : public testing::Test
{
protected:
	/* The patch needs a re-lay of the flash. */
	virtual bool LargeKernel() const { return false; }

	void SetUp() override
	{
		clean_ = OldAppliance({.large_kernel = LargeKernel()});
		auto r = Update(*clean_);
		ASSERT_EQ(r.status, 0) << r.out << r.err << clean_->Syslog();
		const std::string trace = clean_->Read(kTrace);
		for (const char *call : {"rename", "fsync"})
			calls_[call] = qelo::test::TracedCalls(trace, call);
		want_ = State(*clean_, since_);
		ASSERT_EQ(AccountCheck(*clean_), "");
	}

	/* Kills the update at each point, runs it again and judges the end. */
	void KillAndRerun(const std::string &call, const std::vector<int> &points)
	{
		const Lines &calls = calls_[call];
		ASSERT_GT(calls.size(), 5u);
		/* A plan that finds no point would judge nothing. */
		ASSERT_FALSE(points.empty()) << "no " << call << " to kill at";
		for (size_t n = 0; n < points.size(); ++n) {
			const int when = points[n];
			const std::string point = call + " #" + std::to_string(when) + " of " +
			                          std::to_string(calls.size()) + ": " +
			                          calls[when - 1];
			qelo::test::TellPoint(n + 1, points.size(), point);
			SCOPED_TRACE("killed at " + point);
			auto sb = OldAppliance({.large_kernel = LargeKernel()});
			auto r = Update(*sb, call, when);
			ASSERT_EQ(r.status, 128 + 9) << r.out << r.err;
			r = Update(*sb);
			EXPECT_EQ(r.status, 0) << r.out << r.err << sb->Syslog();
			auto got = State(*sb, since_);
			for (const auto &[what, want] : want_)
				EXPECT_EQ(got[what], want) << what;
			EXPECT_EQ(AccountCheck(*sb), "");
		}
	}

	/* A sample of every sync of the update (all of them in the whole loop). */
	void KillAtASpreadOfSyncs()
	{
		const int count = static_cast<int>(calls_["fsync"].size());
		std::vector<int> points;
		for (int k = 1; k <= count; ++k)
			points.push_back(k);
		KillAndRerun("fsync", Sample(points));
	}

	const time_t since_ = time(nullptr);
	std::unique_ptr<Sandbox> clean_;
	std::map<std::string, Lines> calls_;
	std::map<std::string, std::string> want_;
};

/* The clean update the kills are judged against: the anonymous FTP account
 * that takes the freed name is in no group of the moved account. */
TEST_F(UpdateKill, CleanUpdateGivesTheFreedFtpNameNoOldMembership)
{
	auto r = clean_->Run({"id", "ftp"});
	EXPECT_EQ(r.out, "uid=21(ftp) gid=21(ftp) groups=21(ftp)\n") << r.err;
	r = clean_->Run({"id", "-Gn", "ftp1"});
	EXPECT_THAT(r.out, testing::HasSubstr("users"));
	EXPECT_THAT(r.out, testing::HasSubstr("ftp1"));
}

/* The regular "ftp" group moved aside keeps its description: the rename
 * of /etc/group_desc that follows the one of /etc/group, and the sync
 * just before it, cut the group's rename short between the two files. */
TEST_F(UpdateKill, BetweenTheTwoGroupFilesThenRerunKeepsTheDescription)
{
	EXPECT_EQ(clean_->Read("/etc/group_desc"), "ftp1:FTP uploaders\n");
	std::vector<int> renames, syncs;
	int rename = 0, fsync = 0;
	std::string before;
	std::istringstream trace(clean_->Read(kTrace));
	for (std::string line; std::getline(trace, line);) {
		if (line.starts_with("fsync(")) {
			fsync++;
			continue;
		}
		if (!line.starts_with("rename("))
			continue;
		rename++;
		if (Target(line) == "/etc/group_desc" && before == "/etc/group") {
			renames.push_back(rename);
			syncs.push_back(fsync);
		}
		before = Target(line);
	}
	ASSERT_FALSE(renames.empty());
	KillAndRerun("rename", Sample(renames));
	KillAndRerun("fsync", Sample(syncs));
}

/* The first rename that puts each file of /etc and /usr/qelo/etc in
 * place, among the renames before the flash (before) or after it; the
 * stand-in's flash state is renamed as the flash is written. The whole
 * loop: every rename, before and after. */
std::vector<int> FirstRenameOfEachFile(const Lines &calls, bool before)
{
	int first_flash = 0, last_flash = 0;
	for (int i = 1; i <= static_cast<int>(calls.size()); ++i)
		if (Target(calls[i - 1]) == "/sim/flash") {
			first_flash = first_flash ? first_flash : i;
			last_flash = i;
		}
	EXPECT_GT(first_flash, 0);
	const int from = before ? 1 : KillEveryCall() ? first_flash : last_flash + 1;
	const int to = before ? first_flash - 1 : static_cast<int>(calls.size());
	std::vector<int> points;
	std::set<std::string> seen;
	for (int i = from; i <= to; ++i) {
		const std::string target = Target(calls[i - 1]);
		bool shared = target.starts_with("/etc/") || target.starts_with("/usr/qelo/etc/");
		if (KillEveryCall() || (shared && seen.insert(target).second))
			points.push_back(i);
	}
	return points;
}

TEST_F(UpdateKill, AtTheFirstRenameOfEachFileBeforeTheFlashThenRerunEndsAsOneCleanUpdate)
{
	KillAndRerun("rename", Sample(FirstRenameOfEachFile(calls_["rename"], true)));
}

TEST_F(UpdateKill, AtTheFirstRenameOfEachFileAfterTheFlashThenRerunEndsAsOneCleanUpdate)
{
	KillAndRerun("rename", Sample(FirstRenameOfEachFile(calls_["rename"], false)));
}

/* Each rename of /etc/shadow right after one of /etc/passwd: a system
 * account with its passwd line and without its shadow line. */
TEST_F(UpdateKill, BetweenTheTwoLinesOfASystemAccountThenRerunEndsAsOneCleanUpdate)
{
	if (KillEveryCall())
		GTEST_SKIP() << "every rename is a kill point of the test above";
	const Lines &calls = calls_["rename"];
	std::vector<int> points;
	for (int i = 2; i <= static_cast<int>(calls.size()); ++i)
		if (Target(calls[i - 1]) == "/etc/shadow" && Target(calls[i - 2]) == "/etc/passwd")
			points.push_back(i);
	EXPECT_GE(points.size(), 2u);
	KillAndRerun("rename", Sample(points));
}

TEST_F(UpdateKill, AtASpreadOfItsSyncsThenRerunEndsAsOneCleanUpdate)
{
	KillAtASpreadOfSyncs();
}

/* The same with a patch whose kernel needs a re-lay of the flash: the kill
 * stops it while the borders and the directory are half moved, and the
 * rerun puts back the layout its backup recorded before it writes. */
class UpdateKillRelay : public UpdateKill
{
protected:
	bool LargeKernel() const override { return true; }
};

/* The renames of the stand-in's flash state, one at each move of a
 * partition's borders (every rename in the whole loop). */
TEST_F(UpdateKillRelay, AtTheBorderMovesOfTheRelayThenRerunEndsAsOneCleanUpdate)
{
	const Lines &calls = calls_["rename"];
	std::vector<int> points;
	for (int i = 1; i <= static_cast<int>(calls.size()); ++i)
		if (KillEveryCall() || Target(calls[i - 1]) == "/sim/flash")
			points.push_back(i);
	EXPECT_GE(points.size(), 3u);
	KillAndRerun("rename", Sample(points));
}

TEST_F(UpdateKillRelay, AtASpreadOfItsSyncsThenRerunEndsAsOneCleanUpdate)
{
	KillAtASpreadOfSyncs();
}

/* The block events of 10.0.0.9 among the live records of the system event
 * log, read from its header as the ring format lays them out. */
int BlockEvents(const Sandbox &sb)
{
	const std::string log = sb.Read("/var/log/qelosys.log");
	auto le = [&log](size_t at, int width) {
		uint32_t v = 0;
		for (int i = width - 1; i >= 0; i--)
			v = v << 8 | static_cast<unsigned char>(log[at + size_t(i)]);
		return v;
	};
	if (log.size() < 16 || log.compare(0, 4, "QELO") != 0)
		return 0;
	int found = 0;
	auto walk = [&](size_t at, size_t to) {
		while (at < to && at + 24 <= log.size()) {
			const size_t len = le(at, 2);
			if (len < 24 || at + len > log.size())
				return;
			const size_t text = at + 24 + le(at + 8, 2) + le(at + 10, 2);
			found += le(at + 12, 4) == 0x12A00003 &&
			         log.compare(text, le(at + 16, 2), "10.0.0.9") == 0;
			at += len;
		}
	};
	const size_t head = le(8, 4), tail = le(12, 4);
	if (tail >= head) {
		walk(head, tail);
	} else {
		walk(head, log.size());
		walk(16, tail);
	}
	return found;
}

/* The refused address handed to auto-blocking by build 612, whose update
 * writes no event before it (the event log's settings are written for the
 * block's), killed at each rename and two of the syncs from the record of
 * the events it owes to the deny list emptied: the rerun blocks it, writes
 * its event once and the event log's settings whole, and leaves no sibling
 * of theirs. */
TEST_F(UpdateKill, InTheFtpBlockConversionThenRerunFinishesIt)
{
	auto clean = OldAppliance({.build = 612});
	ASSERT_EQ(Update(*clean).status, 0) << clean->Syslog();
	ASSERT_EQ(BlockEvents(*clean), 1);
	const auto want = State(*clean, since_);
	std::vector<std::pair<std::string, int>> points;
	std::vector<int> syncs;
	std::istringstream in(clean->Read(kTrace));
	int rename_no = 0, fsync_no = 0;
	bool within = false;
	for (std::string line; std::getline(in, line);) {
		if (line.starts_with("fsync(") && ++fsync_no && within)
			syncs.push_back(fsync_no);
		if (!line.starts_with("rename("))
			continue;
		++rename_no;
		const std::string target = Target(line);
		within = within || target == "/etc/ftpblock.pending" ||
		         target == "/etc/qeloIPs.deny";
		if (within)
			points.push_back({"rename", rename_no});
		if (within && target == "/etc/hosts.deny")
			break;
	}
	ASSERT_GE(points.size(), 3u);
	/* Two of the syncs in the suite, which keeps the test within its time;
	 * every one in the whole loop. */
	if (!KillEveryCall() && syncs.size() > 2)
		syncs = {syncs[syncs.size() / 3], syncs[2 * syncs.size() / 3]};
	for (int when : syncs)
		points.push_back({"fsync", when});
	for (const auto &[call, when] : points) {
		SCOPED_TRACE("killed at " + call + " #" + std::to_string(when));
		auto sb = OldAppliance({.build = 612});
		ASSERT_EQ(Update(*sb, call, when).status, 128 + 9);
		auto r = Update(*sb);
		EXPECT_EQ(r.status, 0) << r.out << r.err << sb->Syslog();
		auto got = State(*sb, since_);
		for (const char *what : {"/etc/hosts.deny", "/etc/qelolog.conf"})
			EXPECT_EQ(got[what], want.at(what)) << what;
		EXPECT_EQ(sb->Read("/etc/qeloIPs.deny").substr(4, 4),
		          std::string("\x0a\0\0\x09", 4));
		EXPECT_EQ(BlockEvents(*sb), 1);
		EXPECT_EQ(qelo::test::NamesIn(sb->Host("/etc"), "qelolog.conf."), Lines{});
		EXPECT_FALSE(sb->Exists("/etc/ftpblock.pending"));
	}
}

} // namespace

/* The record of the update in progress: a run killed at a phase of its
 * flash work is finished or undone by whatever run comes next (another
 * patch, another folder, a group update), only from the set the record
 * names and only while that set is as it was taken; a run refused before
 * it keeps anything changes nothing and puts nothing back; the set and the
 * record are private whatever the umask. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <map>
#include <nettle/sha2.h>
#include <sstream>
#include <sys/stat.h>

#include "support/flash_update.h"
#include "support/inside.h"

namespace
{

using qelo::test::Dev;
using qelo::test::FisUpdate;
using qelo::test::kUpdateRecord;
using qelo::test::Pattern;
using qelo::test::Prep;
using qelo::test::StracePlan;
using qelo::test::TracedCalls;
using testing::HasSubstr;
namespace fs = std::filesystem;

constexpr char kOther[] = "/volume1/other";

std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::string Joined(const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &line : lines)
		text += line + "\n";
	return text;
}

/* The record's lines without its digest line, which is sealed again over
 * them when reseal. */
std::string Sealed(std::vector<std::string> lines, bool reseal)
{
	if (!reseal)
		return Joined(lines);
	if (!lines.empty() && lines.back().rfind("digest ", 0) == 0)
		lines.pop_back();
	const std::string body = Joined(lines);
	sha256_ctx ctx;
	sha256_init(&ctx);
	sha256_update(&ctx, body.size(), reinterpret_cast<const uint8_t *>(body.data()));
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	std::string hex;
	for (uint8_t b : out) {
		static constexpr char kDigits[] = "0123456789abcdef";
		hex += {kDigits[b >> 4], kDigits[b & 15]};
	}
	return body + "digest " + hex + "\n";
}

/* The index of the nth (from 0) line that begins with word. */
size_t NthLine(const std::vector<std::string> &lines, const std::string &word, int nth)
{
	for (size_t i = 0; i < lines.size(); ++i)
		if (lines[i].rfind(word + " ", 0) == 0 && nth-- == 0)
			return i;
	ADD_FAILURE() << "no " << word << " line";
	return 0;
}

class UpdateRecord : public FisUpdate
{
protected:
	explicit UpdateRecord(bool whole = false)
	    : FisUpdate(whole ? "whole" : "fis"), whole_(whole)
	{
	}

	/* The update of the kernel of 1.5 MiB killed at plan (a fault plan of
	 * the stand-in, or, for "after the writes", SIGKILL at the unlink of
	 * its set's marker once the flash is verified; for "configuration
	 * stage", at its first progress line; for "restore", once the update
	 * whose configuration stage fails has marked that it puts the
	 * settings back, at its open of their index). */
	void KillA(const std::string &plan)
	{
		if (plan == "configuration stage" || plan == "restore") {
			KillATraced(plan);
			return;
		}
		std::vector<std::string> args = Prepared(Prep::kLargeKernel, whole_);
		if (plan == "after the writes") {
			StracePlan at{.trace = "unlink",
			              .paths = {dir_ + "/b@ckup/complete"},
			              .kill = "unlink",
			              .when = 1};
			ASSERT_EQ(TracedUpdate(args, at).status, 128 + 9) << RunSyslog();
		} else {
			Plan(plan);
			ASSERT_EQ(Update(args).status, 128 + 9) << RunSyslog();
		}
		ExpectOriginalsKept();
		ASSERT_TRUE(sb_.Exists(kUpdateRecord));
		PlanAnew("");
	}
	void KillATraced(const std::string &phase)
	{
		const bool restore = phase == "restore";
		StracePlan at = restore ? StracePlan{.trace = "openat", .children = false}
		                        : StracePlan{.trace = "write",
		                                     .paths = {"/tmp/update.progress"},
		                                     .fds = true,
		                                     .children = false};
		int &when = kill_at_[phase];
		if (when == 0) {
			ASSERT_EQ(TracedUpdate(PreparedA(restore), at).status, restore ? 17 : 0)
			        << RunSyslog();
			/* The first progress line of the stage; the open of the
			 * index of the kept settings once the restore is marked. */
			const std::vector<std::string> calls =
			        TracedCalls(sb_.Read("/sim/kill.trace"), at.trace);
			bool marked = false;
			for (size_t i = 0; i < calls.size() && !when; ++i) {
				marked = marked ||
				         calls[i].find("/restoring\"") != std::string::npos;
				if (restore ? marked &&
				                      calls[i].find("/index\"") != std::string::npos
				            : calls[i].find("\"C:0:") != std::string::npos)
					when = static_cast<int>(i + 1);
			}
			ASSERT_GT(when, 0) << phase << ": no call to kill at";
		}
		std::vector<std::string> args = PreparedA(restore);
		settings_before_ = EtcNow();
		at.kill = at.trace;
		at.when = when;
		ASSERT_EQ(TracedUpdate(args, at).status, 128 + 9) << RunSyslog();
		if (restore) {
			ASSERT_TRUE(sb_.Exists(dir_ + "/s@ttings/restoring"));
		} else {
			ExpectOriginalsKept();
			ASSERT_TRUE(sb_.Exists(dir_ + "/b@ckup/complete"));
		}
		ASSERT_TRUE(sb_.Exists(kUpdateRecord));
		PlanAnew("");
	}
	/* Patch A, with an essential step of its configuration stage that
	 * fails when failing. */
	std::vector<std::string> PreparedA(bool failing)
	{
		std::vector<std::string> args = Prepared(Prep::kLargeKernel, whole_);
		if (failing)
			sb_.Write("/usr/qelo/etc/manutil.conf/keep", "");
		return args;
	}
	/* The settings: each file's mode, owner and content. */
	std::map<std::string, std::string> EtcNow()
	{
		std::map<std::string, std::string> tree;
		for (const char *top : {"/etc", "/usr/qelo/etc"})
			for (const auto &e : fs::recursive_directory_iterator(sb_.Host(top))) {
				const std::string host = e.path().string();
				const std::string path = host.substr(sb_.Root().size());
				if (path == kUpdateRecord)
					continue;
				std::string &entry = tree[path];
				if (e.is_symlink())
					entry = "-> " + fs::read_symlink(e.path()).string();
				else
					entry = qelo::test::ModeOwner(host) + "\n" +
					        (e.is_regular_file() ? sb_.Read(path) : "");
			}
		return tree;
	}
	/* Patch B in the working folder: a new rd.bin only. */
	void MakePatchB()
	{
		fs::remove(sb_.Host(dir_ + "/zImage"));
		sb_.Write(dir_ + "/rd.bin", Pattern(70000, 9));
	}
	/* The flash that B leaves after a clean A (a_done) or on the flash
	 * as laid out. */
	std::vector<std::string> BOver(bool a_done)
	{
		std::vector<std::string> args = Prepared(Prep::kLargeKernel, false);
		if (a_done) {
			EXPECT_EQ(Update(args).status, 0) << RunSyslog();
		}
		MakePatchB();
		EXPECT_EQ(Update().status, 0) << RunSyslog();
		return FlashNow();
	}
	/* A copy of the patch in another folder, its updater run from there
	 * (under strace as plan says, when it kills or fails a call). */
	int RunFromOther(StracePlan plan = {})
	{
		for (const char *f : {"updater", "zImage", "rd.bin", "AllLib.tgz", "VERSION"})
			sb_.Write(std::string(kOther) + "/" + f, sb_.Read(dir_ + "/" + f), 0755);
		std::vector<std::string> argv;
		if (plan.when > 0) {
			plan.out = "/sim/kill.trace";
			argv = qelo::test::StraceArgv(plan);
		} else
			argv = {"timeout", "-s", "KILL", "120"}; /* a run that hangs fails */
		argv.push_back(std::string(kOther) + "/updater");
		return sb_.Run(argv).status;
	}
	/* The record of A killed after its writes, damaged as damage makes
	 * it: A's rerun refuses it before any write, and both it and the set
	 * stay. */
	void ExpectDamagedRecordRefused(const std::function<std::string(std::string)> &damage)
	{
		KillA("after the writes");
		sb_.Write(kUpdateRecord, damage(sb_.Read(kUpdateRecord)), 0600);
		const std::vector<std::string> left = FlashNow();
		EXPECT_EQ(Update().status, 20) << RunSyslog();
		EXPECT_TRUE(FlashNow() == left);
		EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"), HasSubstr("cannot be used"));
		EXPECT_TRUE(sb_.Exists(kUpdateRecord));
		EXPECT_TRUE(sb_.Exists(dir_ + "/b@ckup/complete"));
	}
	void ExpectNoRecordNorSet()
	{
		EXPECT_FALSE(sb_.Exists(kUpdateRecord));
		EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
	}

	const bool whole_;
	std::map<std::string, int> kill_at_;
	std::map<std::string, std::string> settings_before_;
};

class WholeUpdateRecord : public UpdateRecord
{
protected:
	WholeUpdateRecord() : UpdateRecord(true) {}
};

/* Another patch in the same folder after a kill at each phase: the flash
 * A left between its two ends is put back before B, the flash A finished
 * is B's starting point. */
TEST_F(UpdateRecord, AnotherPatchAfterAKillEndsAsOverTheFlashTheKillLeft)
{
	const struct {
		const char *phase;
		bool a_done;
	} kPoints[] = {
	        {"kill mtd3 open 1\n", false},              /* the backup */
	        {"kill mtd2 MEMMODIFYPARTSIZE 1\n", false}, /* the re-lay */
	        {"kill mtd1 write 48\n", false},            /* the writes */
	        {"after the writes", true},
	};
	const std::vector<std::string> over_old = BOver(false), over_a = BOver(true);
	for (const auto &k : kPoints) {
		SCOPED_TRACE(k.phase);
		KillA(k.phase);
		MakePatchB();
		EXPECT_EQ(Update().status, 0) << RunSyslog();
		ExpectFlash(k.a_done ? over_a : over_old);
		ExpectNoRecordNorSet();
	}
}

/* Killed in its configuration stage (its flash all new) or while it puts
 * the settings back after that stage failed (its flash put back): another
 * patch from the same folder, or the same patch from another folder, lets
 * the record go, never puts A's kept settings back, and updates over the
 * flash A left; a run refused before it keeps changes neither the settings
 * nor the flash, and A's own rerun then finishes A (a failing one puts the
 * settings back as they were before A). */
TEST_F(UpdateRecord, AfterAKillInTheConfigurationStageOrItsRestoreOnlyItsOwnUpdateUsesItsRecord)
{
	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, false);
	const std::vector<std::string> over_old = BOver(false), over_a = BOver(true);
	const std::string version = sb_.Read(dir_ + "/VERSION");
	Reset();
	const std::vector<std::string> laid_out = FlashNow();
	for (const char *phase : {"configuration stage", "restore"}) {
		SCOPED_TRACE(phase);
		const bool restore = std::string(phase) == "restore";
		/* The cause of the failure mended, the second run ends 0. */
		auto mend = [&] { fs::remove_all(sb_.Host("/usr/qelo/etc/manutil.conf")); };

		KillA(phase);
		mend();
		MakePatchB();
		EXPECT_EQ(Update().status, 0) << RunSyslog();
		ExpectFlash(restore ? over_old : over_a);
		ExpectNoRecordNorSet();
		EXPECT_FALSE(sb_.Exists(dir_ + "/s@ttings"));

		KillA(phase);
		mend();
		EXPECT_EQ(RunFromOther(), 0) << RunSyslog();
		ExpectFlash(want);
		ExpectNoRecordNorSet();
		EXPECT_FALSE(sb_.Exists(std::string(kOther) + "/s@ttings"));
		EXPECT_FALSE(sb_.Exists(std::string(kOther) + "/b@ckup"));
		EXPECT_FALSE(sb_.Exists(dir_ + "/s@ttings"));

		KillA(phase);
		const auto settings = EtcNow();
		const std::vector<std::string> flash = FlashNow();
		sb_.Write(dir_ + "/VERSION",
		          std::string(version).replace(version.find("702"), 3, "600"));
		EXPECT_EQ(Update().status, 10) << RunSyslog();
		sb_.Write(dir_ + "/VERSION", version);
		EXPECT_TRUE(EtcNow() == settings);
		EXPECT_TRUE(FlashNow() == flash);
		EXPECT_TRUE(sb_.Exists(kUpdateRecord));
		EXPECT_TRUE(sb_.Exists(dir_ + "/s@ttings"));
		EXPECT_EQ(Update().status, restore ? 17 : 0) << RunSyslog();
		ExpectFlash(restore ? laid_out : want);
		ExpectNoRecordNorSet();
		EXPECT_FALSE(sb_.Exists(dir_ + "/s@ttings"));
		if (restore) {
			EXPECT_TRUE(EtcNow() == settings_before_);
		}
	}
}

/* A flash as the update made it needs nothing put back, so no set: the
 * update killed at the removal of its record once it ended, that removal
 * failing, or a run that lets the record go killed between the removal of
 * the set and of the record; the update's own rerun then ends as a clean
 * update. */
TEST_F(UpdateRecord, AFlashAsTheUpdateMadeItNeedsNoSet)
{
	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, false);
	const StracePlan at_record{
	        .trace = "unlink", .paths = {kUpdateRecord}, .kill = "unlink", .when = 1};
	for (const std::string how : {"killed", "failing", "let go"}) {
		SCOPED_TRACE(how);
		if (how == "let go") {
			KillA("after the writes");
			EXPECT_EQ(RunFromOther(at_record), 128 + 9) << RunSyslog();
		} else {
			StracePlan at = at_record;
			at.error = how == "failing" ? "EIO" : "";
			EXPECT_EQ(TracedUpdate(Prepared(Prep::kLargeKernel, false), at).status,
			          how == "failing" ? 0 : 128 + 9)
			        << RunSyslog();
		}
		ASSERT_TRUE(sb_.Exists(kUpdateRecord));
		ASSERT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
		PlanAnew("");
		EXPECT_EQ(Update().status, 0) << RunSyslog();
		ExpectFlash(want);
		ExpectNoRecordNorSet();
	}
}

/* The same patch from another folder, and a group update: each finishes
 * or undoes A from A's set, and no run removes that set before. */
TEST_F(UpdateRecord, AnotherFolderOrAGroupUpdateUsesTheSetTheRecordNames)
{
	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, false);
	for (const char *plan : {"kill mtd2 MEMMODIFYPARTSIZE 1\n", "after the writes"}) {
		SCOPED_TRACE(plan);
		KillA(plan);
		EXPECT_EQ(RunFromOther(), 0) << RunSyslog();
		ExpectFlash(want);
		ExpectNoRecordNorSet();
	}
	/* After its first erase, a group update without rd.bin (which the
	 * re-lay would move) puts the old rd.gz back before it refuses. */
	KillA("kill mtd1 write 48\n");
	fs::remove(sb_.Host(dir_ + "/rd.bin"));
	EXPECT_NE(Update({"-g"}).status, 128 + 9);
	EXPECT_TRUE(sb_.Read(Dev(2)) == before_[2]);
	EXPECT_TRUE(sb_.Read(Dev(1)) == before_[1]);
}

/* On a whole-flash device cut and partly rewritten (the partitions not
 * reached yet empty), the same patch from another folder puts the device
 * back from the set the record names before its own update. */
TEST_F(WholeUpdateRecord, AnotherFolderPutsTheDeviceBackFromTheSetTheRecordNames)
{
	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, true);
	KillA("kill mtd2 write 1\n");
	EXPECT_EQ(RunFromOther(), 0) << RunSyslog();
	EXPECT_THAT(RunSyslog(), HasSubstr("put back from " + dir_ + "/b@ckup"));
	ExpectFlash(want);
	ExpectNoRecordNorSet();
}

/* A set that is gone, or whose image was rewritten after it was taken, is
 * never written back: the run refuses before any change and names it. */
TEST_F(UpdateRecord, AMissingOrAlteredSetIsRefusedBeforeAnyChange)
{
	const struct {
		const char *what;
		void (*harm)(qelo::test::Sandbox &, const std::string &);
	} kHarms[] = {
	        {"missing",
	         [](qelo::test::Sandbox &sb, const std::string &dir) {
		         fs::remove_all(sb.Host(dir + "/b@ckup"));
	         }},
	        {"altered",
	         [](qelo::test::Sandbox &sb, const std::string &dir) {
		         std::string boot = sb.Read(dir + "/b@ckup/mtd_RedBoot");
		         sb.Write(dir + "/b@ckup/mtd_RedBoot", "EVILBOOT" + boot.substr(8));
	         }},
	        /* Opened to be read, it would wait for a writer for ever. */
	        {"a FIFO",
	         [](qelo::test::Sandbox &sb, const std::string &dir) {
		         const std::string file = sb.Host(dir + "/b@ckup/mtd_zImage");
		         fs::remove(file);
		         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
	         }},
	};
	for (const auto &h : kHarms) {
		SCOPED_TRACE(h.what);
		KillA("kill mtd2 MEMMODIFYPARTSIZE 1\n");
		h.harm(sb_, dir_);
		const std::vector<std::string> left = FlashNow();
		EXPECT_EQ(RunFromOther(), 20);
		EXPECT_TRUE(FlashNow() == left);
		EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
		            HasSubstr("its backup set " + dir_ + "/b@ckup is needed"));
		EXPECT_TRUE(sb_.Exists(kUpdateRecord));
		EXPECT_NE(sb_.Read(Dev(0)).substr(0, 8), "EVILBOOT");
	}
}

/* A record that is not whole, or whose partitions are not those of the
 * flash, is refused before any write, whatever its digest says: its lines
 * are never mapped to partitions by their order. */
TEST_F(WholeUpdateRecord, ARecordWithTheBootLoaderAndTheKernelSwappedIsRefused)
{
	for (bool reseal : {false, true}) {
		SCOPED_TRACE(reseal ? "sealed again" : "its digest as it was");
		ExpectDamagedRecordRefused([reseal](const std::string &text) {
			std::vector<std::string> lines = Lines(text);
			std::swap(lines[NthLine(lines, "before", 0)],
			          lines[NthLine(lines, "before", 1)]);
			return Sealed(lines, reseal);
		});
	}
}

TEST_F(UpdateRecord, ARecordCutOrWithAPartitionOverItsNeighbourIsRefused)
{
	const struct {
		const char *what;
		bool reseal;
		bool cut; /* else the second partition's size doubled */
	} kDamages[] = {
	        {"cut after two before lines", false, true},
	        {"cut after two before lines, sealed again", true, true},
	        {"a size doubled, sealed again", true, false},
	};
	for (const auto &d : kDamages) {
		SCOPED_TRACE(d.what);
		ExpectDamagedRecordRefused([&d](const std::string &text) {
			std::vector<std::string> lines = Lines(text);
			const size_t second = NthLine(lines, "before", 1);
			if (d.cut) {
				lines.resize(second + 1);
			} else {
				std::string &size = lines[second];
				char doubled[9];
				snprintf(doubled, sizeof(doubled), "%08lX",
				         2 * std::stoul(size.substr(16, 8), nullptr, 16));
				size.replace(16, 8, doubled);
			}
			return Sealed(lines, d.reseal);
		});
	}
}

/* The kept settings of a killed run are put back only while they are the
 * updater's own private folder, every file of them is as it was taken and
 * their index names only files an update keeps: a set planted by another
 * user, one altered by hand, a link to a folder and a cut copy are never
 * used, the run that meets one ends 20 with both logs naming it, and
 * nothing is removed or made through it. */
TEST_F(UpdateRecord, KeptSettingsThatAreNotAsTakenAreNeverUsed)
{
	const std::string kept = dir_ + "/s@ttings", decoy = "/volume1/decoy";
	/* Two more lines in the index: a file to remove, a set-uid one to make. */
	auto add_lines = [](qelo::test::Sandbox &sb, const std::string &at) {
		const std::string index = sb.Read(at + "/index");
		const size_t n = static_cast<size_t>(std::count(index.begin(), index.end(), '\n'));
		sb.Write(at + "/index", index + "A\t/etc/victim\nF\t4755\t0\t0\t/etc/planted\n",
		         0600);
		sb.Write(at + "/" + std::to_string(n + 1), "planted bytes\n", 0600);
	};
	const struct {
		const char *what;
		std::function<void(qelo::test::Sandbox &, const std::string &)> harm;
	} kHarms[] = {
	        {"planted by another user",
	         [&](qelo::test::Sandbox &sb, const std::string &at) {
		         add_lines(sb, at);
		         for (const auto &e : fs::recursive_directory_iterator(sb.Host(at)))
			         ASSERT_EQ(lchown(e.path().c_str(), 1027, 100), 0);
		         ASSERT_EQ(chown(sb.Host(at).c_str(), 1027, 100), 0);
		         fs::permissions(sb.Host(at), fs::perms::all);
	         }},
	        {"altered", add_lines},
	        {"a link to a folder",
	         [&](qelo::test::Sandbox &sb, const std::string &at) {
		         fs::rename(sb.Host(at), sb.Host(decoy));
		         fs::create_symlink(decoy, sb.Host(at));
	         }},
	        {"a copy cut to 100 bytes",
	         [](qelo::test::Sandbox &sb, const std::string &at) {
		         const std::string index = sb.Read(at + "/index");
		         const size_t line = index.find("\t/etc/passwd\n");
		         ASSERT_NE(line, std::string::npos);
		         const auto n = std::count(index.begin(), index.begin() + line, '\n');
		         const std::string copy = at + "/" + std::to_string(n);
		         sb.Write(copy, sb.Read(copy).substr(0, 100), 0600);
	         }},
	};
	for (const auto &h : kHarms) {
		SCOPED_TRACE(h.what);
		fs::remove_all(sb_.Host(decoy));
		fs::remove(sb_.Host("/etc/planted"));
		sb_.Write("/etc/victim", "a root file no update keeps\n", 0600);
		KillA("kill mtd1 MEMERASE 1\n");
		h.harm(sb_, kept);
		const std::string passwd = sb_.Read("/etc/passwd");
		EXPECT_EQ(RunFromOther(), 20) << RunSyslog();
		EXPECT_TRUE(sb_.Exists("/etc/victim"));
		EXPECT_FALSE(sb_.Exists("/etc/planted"));
		EXPECT_EQ(sb_.Read("/etc/passwd"), passwd);
		if (std::string(h.what) == "a link to a folder") {
			EXPECT_TRUE(sb_.Exists(decoy + "/index"));
		}
		EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
		            HasSubstr("The kept settings " + kept));
		EXPECT_THAT(RunSyslog(), HasSubstr("The kept settings " + kept));
	}
}

/* Whatever its end (refused by its analysis, a group update that fails),
 * a run sweeps the siblings that a killed writer left beside the files an
 * update writes, and nothing else. */
TEST_F(UpdateRecord, EveryRunSweepsTheSiblingsADeadWriterLeft)
{
	const std::string version = sb_.Read(dir_ + "/VERSION");
	const struct {
		const char *what;
		std::function<int()> run;
		int code;
	} kRuns[] = {
	        {"refused",
	         [&] {
		         sb_.Write(dir_ + "/VERSION",
		                   std::string(version).replace(version.find("702"), 3, "600"));
		         const int status = Update().status;
		         sb_.Write(dir_ + "/VERSION", version);
		         return status;
	         },
	         10},
	        {"a group update that fails",
	         [&] {
		         sb_.Write(dir_ + "/zImage", "");
		         return Update({"-g"}).status;
	         },
	         19},
	};
	const char *left[] = {"/etc/.shadow.qelo-new.AbC123", "/etc/.passwd.qelo-new.x1Y2z3",
	                      "/etc/.qeloinfo.conf.qelo-new.Q9w8E7"};
	for (const auto &r : kRuns) {
		SCOPED_TRACE(r.what);
		Reset();
		for (const char *sibling : left)
			sb_.Write(sibling, "what a killed writer left\n", 0600);
		sb_.Write("/etc/shadow.20240101.backup", "a person's copy\n", 0600);
		EXPECT_EQ(r.run(), r.code) << RunSyslog();
		for (const char *sibling : left)
			EXPECT_FALSE(sb_.Exists(sibling)) << sibling;
		EXPECT_TRUE(sb_.Exists("/etc/shadow.20240101.backup"));
	}
}

/* Whatever the umask, the set is root's alone, and so is the record. */
TEST_F(UpdateRecord, TheSetAndTheRecordArePrivateWhateverTheUmask)
{
	Reset();
	Plan("kill mtd1 MEMERASE 1\n");
	EXPECT_EQ(sb_.Run({"/bin/sh", "-c", "umask 000; exec '" + dir_ + "/updater'"}).status,
	          128 + 9);
	auto mode = [&](const std::string &path) {
		return fs::status(sb_.Host(path)).permissions() & fs::perms::all;
	};
	EXPECT_EQ(mode(dir_ + "/b@ckup"), fs::perms::owner_all);
	for (const char *f : {"mtd_RedBoot", "mtd_vendor", "mtd_qelocfg", "complete"})
		EXPECT_EQ(mode(dir_ + "/b@ckup/" + f),
		          fs::perms::owner_read | fs::perms::owner_write)
		        << f;
	EXPECT_EQ(mode(kUpdateRecord), fs::perms::owner_read | fs::perms::owner_write);
}

/* A run refused before it keeps anything (an older patch: 10; a group
 * update with an empty image: 19) puts nothing back of what A kept: a user
 * added after the kill stays, and A's rerun still finishes A. */
TEST_F(UpdateRecord, ARunThatKeptNothingPutsNothingBack)
{
	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, false);
	const std::string version = sb_.Read(dir_ + "/VERSION");
	KillA("kill mtd2 MEMMODIFYPARTSIZE 1\n");
	const std::string passwd = sb_.Read("/etc/passwd") + "zoe:x:1030:100::/home/zoe:/bin/sh\n";
	sb_.Write("/etc/passwd", passwd);

	sb_.Write(dir_ + "/VERSION", std::string(version).replace(version.find("702"), 3, "600"));
	EXPECT_EQ(Update().status, 10) << RunSyslog();
	EXPECT_EQ(sb_.Read("/etc/passwd"), passwd);
	EXPECT_TRUE(sb_.Exists(kUpdateRecord));
	sb_.Write(dir_ + "/VERSION", version);

	/* The group update puts the flash back from A's set, and with it what
	 * A changed of the settings, but not the user added since. */
	const std::string image = sb_.Read(dir_ + "/zImage");
	sb_.Write(dir_ + "/zImage", "");
	EXPECT_EQ(Update({"-g"}).status, 19) << RunSyslog();
	EXPECT_EQ(sb_.Read("/etc/passwd"), passwd);
	sb_.Write(dir_ + "/zImage", image);

	EXPECT_EQ(Update().status, 0) << RunSyslog();
	ExpectFlash(want);
	EXPECT_FALSE(sb_.Exists(kUpdateRecord));
}

} // namespace

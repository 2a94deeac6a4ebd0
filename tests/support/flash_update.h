/* Whole updates of an emulated appliance's flash: the fixture that lays out
 * the appliance with the fixture patch, runs `updater` under the stand-in in
 * the sandbox with planned faults and power cuts, and judges the flash, the
 * backups and the stand-in's journal. Every run ends with the flash all new
 * or all old, and the journal shows backups before the first erase, unlocks
 * before erases, FIS entries only after their partition was read back, and
 * nothing touched outside the partitions rewritten. */
#ifndef TESTS_SUPPORT_FLASH_UPDATE_H
#define TESTS_SUPPORT_FLASH_UPDATE_H

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/flash.h"
#include "support/kill_point.h"
#include "support/sandbox.h"

namespace qelo::test
{

constexpr char kPatch[] = "/volume1/upd@te";
constexpr int kDevices = 8;
/* The record of the update in progress, at its fixed place. */
constexpr char kUpdateRecord[] = "/etc/qeloupdate.record";

/* "/dev/mtdN". */
std::string Dev(int n);
/* len bytes of a pattern that differs with seed. */
std::string Pattern(size_t len, unsigned seed);

/* What a run of a fault table expects. */
enum class Flash {
	kNew,           /* every image written, the rest as it was */
	kOld,           /* byte-identical to before the run */
	kOriginalsKept, /* changed, but every old byte is in a complete backup */
};
enum class Prep {
	kNone,
	kGrownKernel,             /* an image that needs a re-lay or re-partition */
	kEmptyImage,              /* rd.bin of 0 bytes */
	kConfigFails,             /* an essential step of the configuration stage fails */
	kGroupRelaidWithoutImage, /* -g, and the re-lay moves rd.gz, whose image is missing */
	kLargeKernel,             /* a kernel of about 1.5 MiB, as the demo's: a re-lay of
	                           * three partitions, or a re-partition */
};
/* One row of a fault table: the fault, the run and what it must end with. */
struct Cell {
	const char *plan; /* the fault plan */
	Prep prep = Prep::kNone;
	int code;          /* the exit code */
	const char *final; /* the progress file's first six characters */
	Flash flash;
	bool kept = false;  /* the backups stay and the update log says where */
	const char *logged; /* in the syslog of the run */
};
/* The faults whose outcome is the same on both kinds of flash: each kind's
 * matrix runs this one table. */
extern const std::vector<Cell> kFaultsOfBothKinds;
/* A power cut at a phase of the flash work, then a run with the same patch. */
struct KillPoint {
	const char *phase;
	Prep prep;
	const char *plan;
	int rerun_code;
};

/* One journal line: "PROGRAM EVENT mtdN REST". */
struct Event {
	std::string prog, event, rest;
	int dev = -1;
};
Event ParseEvent(const std::string &line);
bool StartsWith(const std::string &s, const std::string &p);
bool EndsWith(const std::string &s, const std::string &p);

/* The appliance with the fixture patch and a kernel image of 300000 bytes. */
class FisUpdate : public testing::Test
{
protected:
	explicit FisUpdate(const std::string &layout = "fis",
	                   const std::vector<std::string> &extra = {})
	{
		LayOutFlash(sb_, layout, extra);
		dir_ = kPatch;
		sb_.CopyIn(QELO_UPDATER, dir_ + "/updater");
		sb_.Write(dir_ + "/zImage", Pattern(300000, 1));
		for (int n = 0; n < kDevices; ++n)
			before_.push_back(sb_.Read(Dev(n)));
		flash_state_ = sb_.Read("/sim/flash");
		rd_bin_ = sb_.Read(dir_ + "/rd.bin");
	}

	RunResult Update(const std::vector<std::string> &args = {})
	{
		std::vector<std::string> argv{dir_ + "/updater"};
		argv.insert(argv.end(), args.begin(), args.end());
		return sb_.Run(argv);
	}
	void Plan(const std::string &rules) { sb_.Write("/sim/flash.faults", rules); }
	/* The plan of a run after an earlier one, whose counters start anew. */
	void PlanAnew(const std::string &rules)
	{
		std::filesystem::remove(sb_.State("flash.counters"));
		Plan(rules);
	}
	std::string Final() { return sb_.Read("/tmp/update.progress").substr(0, 6); }

	/* Image, then erased flash up to the partition's end. */
	std::string Written(const std::string &image, size_t size)
	{
		return image + std::string(size - image.size(), '\xFF');
	}
	void ExpectAllOld()
	{
		for (int n = 0; n < kDevices; ++n)
			EXPECT_TRUE(sb_.Read(Dev(n)) == before_[n]) << Dev(n) << " changed";
	}
	void ExpectAllNew()
	{
		EXPECT_TRUE(sb_.Read(Dev(1)) == Written(sb_.Read(dir_ + "/zImage"), 0x100000));
		EXPECT_TRUE(sb_.Read(Dev(2)) == Written(sb_.Read(dir_ + "/rd.bin"), 0x100000));
		EXPECT_TRUE(sb_.Read(Dev(3)) == Written(sb_.Read(dir_ + "/AllLib.tgz"), 0x100000));
		for (int n : {0, 4, 5, 6})
			EXPECT_TRUE(sb_.Read(Dev(n)) == before_[n]) << Dev(n) << " changed";
		auto fis = ParseFis(sb_.Read(Dev(7)));
		ASSERT_EQ(fis.size(), 8u);
		EXPECT_EQ(fis[1].datalen, 300000u);
		EXPECT_EQ(fis[2].datalen, sb_.Read(dir_ + "/rd.bin").size());
		EXPECT_EQ(fis[3].datalen, sb_.Read(dir_ + "/AllLib.tgz").size());
	}
	/* The journal's invariants; written holds the devices that may change. */
	void ExpectSafeJournal(const std::set<int> &written);

	/* Back to the appliance as laid out, for the next run of a table. */
	void Reset()
	{
		for (int n = 0; n < kDevices; ++n)
			sb_.Write(Dev(n), before_[n]);
		sb_.Write("/sim/flash", flash_state_);
		for (const char *f : {"flash.start", "flash.counters", "flash.journal",
		                      "flash.faults", "progress.journal"})
			std::filesystem::remove(sb_.State(f));
		for (const char *d : {"/b@ckup", "/b@ckup.prev"})
			std::filesystem::remove_all(sb_.Host(dir_ + d));
		std::filesystem::remove(sb_.Host(kUpdateRecord));
		std::filesystem::remove_all(sb_.Host("/usr/qelo/etc/manutil.conf"));
		std::filesystem::remove(sb_.Host("/var/log/qeloupdate.log"));
		sb_.Write(dir_ + "/zImage", Pattern(300000, 1));
		sb_.Write(dir_ + "/rd.bin", rd_bin_);
		sb_.Write(dir_ + "/hda1.tgz", "archive");
		syslog_from_ = sb_.Syslog().size();
	}
	/* Back to the appliance as laid out (Reset), prepared as prep says: the
	 * arguments of the updater. */
	std::vector<std::string> Prepared(Prep prep, bool whole)
	{
		Reset();
		std::vector<std::string> args;
		switch (prep) {
		case Prep::kNone:
			break;
		case Prep::kGrownKernel:
			sb_.Write(dir_ + "/zImage",
			          whole ? Pattern(65 * 16384 + 5, 4) : Pattern(0x100001, 2));
			break;
		case Prep::kEmptyImage:
			sb_.Write(dir_ + "/rd.bin", "");
			break;
		case Prep::kConfigFails:
			sb_.Write("/usr/qelo/etc/manutil.conf/keep", "");
			break;
		case Prep::kLargeKernel:
			sb_.Write(dir_ + "/zImage", Pattern(0x180000 - 1000, 5));
			break;
		case Prep::kGroupRelaidWithoutImage:
			sb_.Write(dir_ + "/zImage", Pattern(0x100001, 2));
			std::filesystem::remove(sb_.Host(dir_ + "/rd.bin"));
			args.push_back("-g");
			break;
		}
		return args;
	}
	void ExpectNew(bool whole)
	{
		if (!whole) {
			ExpectAllNew();
			return;
		}
		/* dd replaces what it writes and leaves the rest of the partition. */
		const char *images[] = {"zImage", "rd.bin", "AllLib.tgz"};
		for (int n : {1, 2, 3}) {
			std::string image = sb_.Read(dir_ + "/" + images[n - 1]);
			EXPECT_TRUE(sb_.Read(Dev(n)).substr(0, image.size()) == image) << Dev(n);
		}
		for (int n : {0, 4, 5, 6, 7})
			EXPECT_TRUE(DataOf(sb_.Read(Dev(n))) == DataOf(before_[n])) << Dev(n);
	}
	/* The letter of the progress file never moves back. */
	void ExpectForwardStages()
	{
		std::istringstream in(sb_.Read("/sim/progress.journal"));
		std::string order = "APCR", line;
		size_t reached = 0;
		while (std::getline(in, line)) {
			size_t at = order.find(line.substr(0, 1));
			EXPECT_GE(at, reached) << "stage moved back: " << line;
			reached = std::max(reached, at);
		}
	}
	void RunCell(const Cell &c, bool whole)
	{
		SCOPED_TRACE(std::string(c.plan) + " prep " +
		             std::to_string(static_cast<int>(c.prep)));
		std::vector<std::string> args = Prepared(c.prep, whole);
		Plan(c.plan);
		auto r = Update(args);
		EXPECT_EQ(r.status, c.code) << RunSyslog();
		EXPECT_EQ(Final(), c.final);
		if (c.flash == Flash::kNew)
			ExpectNew(whole);
		else if (c.flash == Flash::kOld)
			ExpectAllOld();
		else
			ExpectOriginalsKept();
		std::string log = sb_.Read("/var/log/qeloupdate.log");
		if (c.kept) {
			EXPECT_TRUE(sb_.Exists(dir_ + "/b@ckup/complete"));
			EXPECT_THAT(log, testing::HasSubstr(
			                         "The partitions could not be restored! Their "
			                         "backups are kept in " +
			                         dir_ + "/b@ckup"));
		} else {
			EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
			EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
			EXPECT_THAT(log, testing::Not(testing::HasSubstr("could not be restored")));
		}
		EXPECT_THAT(RunSyslog(), testing::HasSubstr(c.logged));
		ExpectForwardStages();
		if (!whole)
			ExpectSafeJournal({1, 2, 3});
	}
	/* Each cell in turn, saying which ("fault point n of total"). */
	template <typename Cells>
	void RunCells(const Cells &cells, bool whole)
	{
		size_t n = 0;
		for (const Cell &c : cells) {
			TellPoint("fault", ++n, std::size(cells), c.plan);
			RunCell(c, whole);
		}
	}
	/* Each kill point in turn, saying which. */
	template <typename Points>
	void RunKills(const Points &points, bool whole)
	{
		size_t n = 0;
		for (const KillPoint &k : points) {
			TellPoint(++n, std::size(points), std::string(k.phase) + ": " + k.plan);
			RunKill(k, whole);
		}
	}
	void RunKill(const KillPoint &k, bool whole)
	{
		SCOPED_TRACE(std::string(k.phase) + ": " + k.plan);
		const std::vector<std::string> want = CleanFlash(k.prep, whole);
		std::vector<std::string> args = Prepared(k.prep, whole);
		Plan(k.plan);
		auto r = Update(args);
		EXPECT_EQ(r.status, 128 + 9) << RunSyslog();
		EXPECT_THAT(sb_.Read("/sim/flash.journal"), testing::HasSubstr(" kill mtd"));
		ExpectOriginalsKept();
		if (!whole)
			ExpectSafeJournal({1, 2, 3});

		Plan("");
		r = Update(args);
		EXPECT_EQ(r.status, k.rerun_code) << RunSyslog();
		if (k.rerun_code != 0) {
			ExpectOriginalsKept();
			return;
		}
		if (k.prep == Prep::kNone)
			ExpectNew(whole);
		ExpectFlash(want);
	}
	/* A power cut at calls of the flash work that the requests of pairs
	 * ("mtdN REQUEST") make, counted in a run without a cut: each run again
	 * must end as the update without a cut. The middle call of a sample of
	 * the pairs, the first and the last among them; every call of every
	 * pair with QELO_KILL_EVERY_CALL. */
	void KillAtSampledCalls(Prep prep, bool whole, const std::vector<std::string> &pairs);
	/* The same with SIGKILL of the updater by strace at a sample of its
	 * renames that move the flash's borders (every rename in the whole
	 * loop). */
	void KillAtSampledRenames(Prep prep, bool whole, size_t most);
	/* The updater under strace as plan says, its trace in /sim/kill.trace. */
	RunResult TracedUpdate(const std::vector<std::string> &args, StracePlan plan);

	/* The update of the kernel of 1.5 MiB cut at plan, then cut again at
	 * again while the rerun puts the earlier layout back (its syslog has
	 * logged): the run after it ends as the update without a cut. */
	void CutTwiceThenRerun(bool whole, const char *plan, const char *again, const char *logged);
	/* The same cut, then a run that cannot put the earlier layout back under
	 * refusal: it stops there and keeps the backups; the run after it ends
	 * as the update without a cut. */
	void CutThenRefused(bool whole, const char *plan, const char *refusal);
	/* The clean flash of the update of the kernel of 1.5 MiB, then that
	 * update cut at plan. */
	std::vector<std::string> CutAt(bool whole, const char *plan);
	/* A run without faults ends with the flash want and no backups. */
	void RerunEndsAs(const std::vector<std::string> &want);

	/* Every partition's bytes and, last, the borders the stand-in keeps. */
	std::vector<std::string> FlashNow()
	{
		std::vector<std::string> now;
		for (int n = 0; n < kDevices; ++n)
			now.push_back(sb_.Read(Dev(n)));
		std::istringstream in(sb_.Read("/sim/flash"));
		std::string borders;
		for (std::string line; std::getline(in, line);)
			if (StartsWith(line, "device "))
				borders += line + "\n";
		now.push_back(borders);
		return now;
	}
	/* The flash one update without a fault leaves (run once a preparation). */
	std::vector<std::string> CleanFlash(Prep prep, bool whole)
	{
		auto found = clean_.find(prep);
		if (found != clean_.end())
			return found->second;
		std::vector<std::string> args = Prepared(prep, whole);
		auto r = Update(args);
		EXPECT_EQ(r.status, 0) << RunSyslog();
		return clean_[prep] = FlashNow();
	}
	/* The flash is that of the clean update, and its backups went. */
	void ExpectFlash(const std::vector<std::string> &want)
	{
		std::vector<std::string> got = FlashNow();
		for (int n = 0; n < kDevices; ++n)
			EXPECT_TRUE(got[n] == want[n])
			        << Dev(n) << " is not as a clean update left it";
		EXPECT_EQ(got[kDevices], want[kDevices]);
		EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
		EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
	}
	/* Bytes up to the last that is not 0xFF. */
	static std::string DataOf(const std::string &bytes)
	{
		size_t end = bytes.find_last_not_of('\xFF');
		return end == std::string::npos ? "" : bytes.substr(0, end + 1);
	}

	/* What the syslog got since the last Reset. */
	std::string RunSyslog() { return sb_.Syslog().substr(syslog_from_); }

	/* Every partition's bytes of before the run are in flash or in a
	 * backup set that is marked complete. */
	void ExpectOriginalsKept()
	{
		const char *names[] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
		                       "vendor",  "qelocfg", "RedBoot Config", "FIS Directory"};
		for (int n = 0; n < kDevices; ++n) {
			if (sb_.Read(Dev(n)) == before_[n])
				continue;
			bool kept = false;
			for (const char *d : {"/b@ckup", "/b@ckup.prev"})
				kept = kept ||
				       (sb_.Exists(dir_ + d + "/complete") &&
				        sb_.Read(dir_ + d + "/mtd_" + names[n]) == before_[n]);
			EXPECT_TRUE(kept) << Dev(n) << ": its old bytes are neither in flash nor "
			                  << "in a complete backup";
		}
	}

	Sandbox sb_{{"base", "patch"}};
	std::string dir_;
	std::vector<std::string> before_;
	std::string flash_state_, rd_bin_;
	size_t syslog_from_ = 0;
	std::map<Prep, std::vector<std::string>> clean_;
};

} // namespace qelo::test

#endif

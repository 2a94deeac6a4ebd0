/* Whole updates of an emulated appliance's flash: `updater` under the
 * stand-in in the sandbox, with planned faults. Every run ends with the
 * flash all new or all old, and the journal shows backups before the first
 * erase, unlocks before erases, FIS entries only after their partition was
 * read back, and nothing touched outside the partitions rewritten. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/flash.h"
#include "support/sandbox.h"

namespace
{

using qelo::test::FisBytes;
using qelo::test::Journal;
using qelo::test::LayOutFlash;
using qelo::test::ParseFis;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr int kDevices = 8;

std::string Dev(int n)
{
	return "/dev/mtd" + std::to_string(n);
}

std::string Pattern(size_t len, unsigned seed)
{
	std::string s(len, '\0');
	for (size_t i = 0; i < len; ++i)
		s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) % 251);
	return s;
}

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
};
struct Cell {
	const char *plan; /* the fault plan */
	Prep prep;
	int code;
	const char *final; /* the progress file's first six characters */
	Flash flash;
	bool kept; /* the backups stay and the update log says where */
	const char *logged;
};
/* A power cut at a phase of the flash work, then a run with the same patch. */
struct KillPoint {
	const char *phase;
	Prep prep;
	const char *plan;
	int rerun_code;
};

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
		std::filesystem::remove_all(sb_.Host("/usr/qelo/etc/manutil.conf"));
		std::filesystem::remove(sb_.Host("/var/log/qeloupdate.log"));
		sb_.Write(dir_ + "/zImage", Pattern(300000, 1));
		sb_.Write(dir_ + "/rd.bin", rd_bin_);
		sb_.Write(dir_ + "/hda1.tgz", "archive");
		syslog_from_ = sb_.Syslog().size();
	}
	void Prepare(Prep prep, bool whole, std::vector<std::string> *args)
	{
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
		case Prep::kGroupRelaidWithoutImage:
			sb_.Write(dir_ + "/zImage", Pattern(0x100001, 2));
			std::filesystem::remove(sb_.Host(dir_ + "/rd.bin"));
			args->push_back("-g");
			break;
		}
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
		Reset();
		std::vector<std::string> args;
		Prepare(c.prep, whole, &args);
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
			EXPECT_THAT(log, HasSubstr("The partitions could not be restored! Their "
			                           "backups are kept in " +
			                           dir_ + "/b@ckup"));
		} else {
			EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
			EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
			EXPECT_THAT(log, testing::Not(HasSubstr("could not be restored")));
		}
		EXPECT_THAT(RunSyslog(), HasSubstr(c.logged));
		ExpectForwardStages();
		if (!whole)
			ExpectSafeJournal({1, 2, 3});
	}
	void RunKill(const KillPoint &k, bool whole)
	{
		SCOPED_TRACE(k.phase);
		Reset();
		std::vector<std::string> args;
		Prepare(k.prep, whole, &args);
		Plan(k.plan);
		auto r = Update(args);
		EXPECT_EQ(r.status, 128 + 9) << RunSyslog();
		EXPECT_THAT(sb_.Read("/sim/flash.journal"), HasSubstr(" kill mtd"));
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
		ExpectNew(whole);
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
};

/* One journal line: "PROGRAM EVENT mtdN REST". */
struct Event {
	std::string prog, event, rest;
	int dev = -1;
};

Event ParseEvent(const std::string &line)
{
	Event e;
	std::istringstream in(line);
	std::string dev;
	in >> e.prog >> e.event >> dev;
	if (dev.rfind("mtd", 0) == 0)
		e.dev = std::stoi(dev.substr(3));
	std::getline(in, e.rest);
	if (!e.rest.empty())
		e.rest.erase(0, 1);
	return e;
}

bool StartsWith(const std::string &s, const std::string &p)
{
	return s.rfind(p, 0) == 0;
}
bool EndsWith(const std::string &s, const std::string &p)
{
	return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

/* The journal's invariants; written holds the devices that may change. */
void FisUpdate::ExpectSafeJournal(const std::set<int> &written)
{
	const std::map<std::string, int> dev_of{
	        {"RedBoot", 0}, {"zImage", 1},  {"rd.gz", 2},          {"AllLib.tgz", 3},
	        {"vendor", 4},  {"qelocfg", 5}, {"RedBoot Config", 6}, {"FIS Directory", 7}};
	std::set<int> backed_up, unlocked;
	std::map<int, int> state; /* device -> 1 written, 2 read back after its write */
	for (const auto &line : Journal(sb_)) {
		Event e = ParseEvent(line);
		bool read = e.event == "close" && !StartsWith(e.rest, "read=0x0 ");
		bool wrote = e.event == "close" && !EndsWith(e.rest, "wrote=0x0");
		if (e.prog == "dd" && read)
			backed_up.insert(e.dev);
		if (e.event == "ioctl" && StartsWith(e.rest, "MEMUNLOCK") &&
		    EndsWith(e.rest, "= 0"))
			unlocked.insert(e.dev);
		if (wrote)
			state[e.dev] = 1;
		else if (e.prog == "updater" && read && state[e.dev] == 1)
			state[e.dev] = 2;
		if (e.event == "erase") {
			EXPECT_EQ(backed_up.size(), static_cast<size_t>(kDevices))
			        << "erase before every backup: " << line;
			EXPECT_TRUE(written.count(e.dev)) << line;
			EXPECT_TRUE(unlocked.count(e.dev)) << "erase before unlock: " << line;
		}
		if (e.event == "cross") {
			EXPECT_TRUE(written.count(e.dev)) << line;
			EXPECT_TRUE(written.count(
			        ParseEvent("x y " + e.rest.substr(e.rest.rfind(' ') + 1)).dev))
			        << line;
		}
		const std::string fis = "MEMMODIFYFISENTRY \"";
		if (e.prog == "updater" && e.event == "ioctl" && StartsWith(e.rest, fis) &&
		    EndsWith(e.rest, "= 0")) {
			std::string name = e.rest.substr(fis.size());
			name = name.substr(0, name.find('"'));
			EXPECT_EQ(state[dev_of.at(name)], 2)
			        << "FIS entry before its read-back: " << line;
		}
	}
}

TEST_F(FisUpdate, WritesImagesEntriesAndProgress)
{
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	ExpectAllNew();
	ExpectSafeJournal({1, 2, 3});
	auto fis = ParseFis(sb_.Read(Dev(7)));
	EXPECT_EQ(fis[1].name, "zImage");
	EXPECT_EQ(fis[1].base, 0xFFC00000u);
	EXPECT_EQ(fis[1].size, 0x100000u);
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
	EXPECT_FALSE(sb_.Exists(dir_ + "/hda1.tgz"));
	EXPECT_TRUE(sb_.Exists("/volume1/QeloUpgrade.tar.gz"));
	EXPECT_TRUE(sb_.Exists("/.NormalShutdown"));

	/* Progress: the stages in order, the backup 30..65, the write rising
	 * from 60 to 100; the second row's tries start at 60 + 600000 * 40 /
	 * 600114. */
	std::istringstream in(sb_.Read("/sim/progress.journal"));
	std::vector<std::string> seq;
	for (std::string line; std::getline(in, line);)
		seq.push_back(line.substr(0, line.find(':', 2) + 1));
	auto p0 = std::find(seq.begin(), seq.end(), "P:0:");
	ASSERT_NE(p0, seq.end());
	std::vector<std::string> head(p0, p0 + 12);
	EXPECT_EQ(head,
	          (std::vector<std::string>{"P:0:", "P:10:", "P:20:", "P:30:", "P:35:", "P:40:",
	                                    "P:45:", "P:50:", "P:55:", "P:60:", "P:65:", "P:60:"}));
	std::vector<std::string> tail(seq.end() - 5, seq.end());
	EXPECT_EQ(tail, (std::vector<std::string>{"P:100:", "C:0:", "C:100:", "R:0:", "R:0:"}));
	int last = 0;
	for (auto it = p0 + 12; it != seq.end() - 5; ++it) {
		int v = std::stoi(it->substr(2));
		EXPECT_GE(v, last) << *it;
		last = v;
	}
	EXPECT_NE(std::find(seq.begin(), seq.end(), "P:99:"), seq.end());
}

/* Each fault of the write and its outcome: retried to success, refused
 * before any change, rolled back to the old bytes, or a failed rollback
 * that keeps the backups and says so. The table is cut in three so that
 * each part stays short. */
TEST_F(FisUpdate, FaultMatrixBackupAndPatchTable)
{
	constexpr auto kNew = Flash::kNew, kOld = Flash::kOld, kKept = Flash::kOriginalsKept;
	constexpr auto kNone = Prep::kNone;
	(void) kNew, (void) kOld, (void) kKept, (void) kNone;
	const Cell kCells[] = {
	        /* Backup: a copy is compared with a second reading. */
	        {"differ mtd2 1\nfail mtd2 write 1-3 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "mtd_rd.gz] differs from [/dev/mtd2]"},
	        {"differ mtd2 1\ndiffer mtd2 3\ndiffer mtd2 5\n", kNone, 15, "P:-15:", kOld, false,
	         "backup of [/dev/mtd2] failed 3 times"},
	        {"fail mtd3 open 2 ENODEV\n", kNone, 0, "R:0:  ", kNew, false,
	         "open [/dev/mtd3] error"},
	        {"fail mtd3 open 1-3 ENODEV\n", kNone, 15, "P:-15:", kOld, false,
	         "backup of [/dev/mtd3] failed 3 times"},
	        /* Patch table. */
	        {"", Prep::kEmptyImage, 19, "P:-19:", kOld, false,
	         "file [rd.bin] of the patch package is empty"},
	        {"fail mtd7 MEMGETINFO 1 EIO\n", kNone, 19, "P:-19:", kOld, false,
	         "fail to get device info"},
	        {"", Prep::kGroupRelaidWithoutImage, 20, "P:-20:", kOld, false,
	         "failed to update. [rd.bin] does not exist"},
	};
	for (const auto &c : kCells)
		RunCell(c, false);
}

TEST_F(FisUpdate, FaultMatrixWrite)
{
	constexpr auto kNew = Flash::kNew, kOld = Flash::kOld, kKept = Flash::kOriginalsKept;
	constexpr auto kNone = Prep::kNone;
	(void) kNew, (void) kOld, (void) kKept, (void) kNone;
	const Cell kCells[] = {
	        /* The write: once is retried, three times is rolled back. */
	        {"fail mtd2 MEMUNLOCK 1 EIO\n", kNone, 0, "R:0:  ", kNew, false,
	         "unlock [/dev/mtd2] fail"},
	        {"fail mtd2 MEMUNLOCK 1-3 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "Try to Update [/dev/mtd2] 3 counts failed"},
	        {"fail mtd1 MEMERASE 1 EIO\n", kNone, 0, "R:0:  ", kNew, false,
	         "Try to Erase MTD Partition(/dev/mtd1), [1/3]"},
	        {"fail mtd1 MEMERASE 1-3 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "Try to Update [/dev/mtd1] 3 counts failed"},
	        {"fail mtd1 write 1 EIO\n", kNone, 0, "R:0:  ", kNew, false,
	         "Try to Erase MTD Partition(/dev/mtd1), [1/3]"},
	        {"fail mtd1 write 1-3 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "Try to Update [/dev/mtd1] 3 counts failed"},
	        {"short mtd3 write 1 10\n", kNone, 0, "R:0:  ", kNew, false,
	         "Try to Erase MTD Partition(/dev/mtd3), [1/3]"},
	        {"short mtd3 write 1-3 10\n", kNone, 20, "P:-20:", kOld, false,
	         "Try to Update [/dev/mtd3] 3 counts failed"},
	        {"differ mtd2 3\n", kNone, 0, "R:0:  ", kNew, false,
	         "Try to Erase MTD Partition(/dev/mtd2), [1/3]"},
	        {"differ mtd2 3-5\n", kNone, 20, "P:-20:", kOld, false, "compare file"},
	        {"fail mtd2 MEMMODIFYPARTSIZE 1 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "QELOMTDModifyPartitionSize() fail"},
	        {"fail mtd7 MEMMODIFYFISENTRY 1 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "QELOMTDModifyFISEntry() fail"},
	        {"fail mtd7 MEMMODIFYFISENTRY 2 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "QELOMTDModifyFISEntry() fail"},
	};
	for (const auto &c : kCells)
		RunCell(c, false);
}

TEST_F(FisUpdate, FaultMatrixRollbackFails)
{
	constexpr auto kNew = Flash::kNew, kOld = Flash::kOld, kKept = Flash::kOriginalsKept;
	constexpr auto kNone = Prep::kNone;
	(void) kNew, (void) kOld, (void) kKept, (void) kNone;
	const Cell kCells[] = {
	        /* Every operation of the rollback failing. */
	        {"fail mtd2 write 1-3 EIO\nfail mtd2 MEMMODIFYPARTSIZE 2 EIO\n", kNone, 20,
	         "P:-20:", kKept, true, "UPDTRollBack() fail"},
	        {"fail mtd2 write 1-3 EIO\nfail mtd2 MEMERASE 4- EIO\n", kNone, 20, "P:-20:", kKept,
	         true, "UPDTRollBack() fail"},
	        {"fail mtd2 write 1- EIO\n", kNone, 20, "P:-20:", kKept, true,
	         "UPDTRollBack() fail"},
	        {"fail mtd2 write 1-3 EIO\ndiffer mtd2 3-\n", kNone, 20, "P:-20:", kKept, true,
	         "UPDTRollBack() fail"},
	        {"fail mtd2 write 1-3 EIO\nfail mtd7 MEMMODIFYFISENTRY 2- EIO\n", kNone, 20,
	         "P:-20:", kKept, true, "UPDTRollBack() fail"},
	};
	for (const auto &c : kCells)
		RunCell(c, false);
}

/* A power cut at each phase leaves every old byte in flash or in a complete
 * backup, and the same update run again ends all new. */
TEST_F(FisUpdate, KillBeforeWritingAndRerun)
{
	const KillPoint kPoints[] = {
	        {"backup", Prep::kNone, "kill mtd3 open 1\n", 0},
	        {"erase", Prep::kNone, "kill mtd1 MEMERASE 1\n", 0},
	};
	for (const auto &k : kPoints)
		RunKill(k, false);
}

TEST_F(FisUpdate, KillWhileWritingAndRerun)
{
	const KillPoint kPoints[] = {
	        {"write", Prep::kNone, "kill mtd1 write 5\n", 0},
	        {"FIS entry", Prep::kNone, "kill mtd7 MEMMODIFYFISENTRY 2\n", 0},
	};
	for (const auto &k : kPoints)
		RunKill(k, false);
}

/* A run killed while copying leaves an incomplete set, which is never kept;
 * the complete set of a failed rollback survives the runs after it until
 * one succeeds. */
TEST_F(FisUpdate, OnlyCompleteBackupsAreKeptUntilAnUpdateSucceeds)
{
	Reset();
	Plan("kill mtd3 open 1\n");
	EXPECT_EQ(Update().status, 128 + 9);
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup/complete"));

	std::filesystem::remove(sb_.State("flash.counters"));
	Plan("short mtd2 write 1-3 10\nfail mtd2 write 4- EIO\n");
	EXPECT_EQ(Update().status, 20);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("left by an earlier run is not kept"));
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_rd.gz") == before_[2]);

	std::filesystem::remove(sb_.State("flash.counters"));
	Plan("fail mtd3 MEMERASE 1-3 EIO\n");
	EXPECT_EQ(Update().status, 20);
	ExpectOriginalsKept();
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup.prev/mtd_rd.gz") == before_[2]);

	Plan("");
	EXPECT_EQ(Update().status, 0) << sb_.Syslog();
	ExpectAllNew();
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
}

TEST_F(FisUpdate, FailedRollbackKeepsTheBackups)
{
	Plan("fail mtd2 MEMERASE * EIO\n");
	auto r = Update();
	EXPECT_EQ(r.status, 20);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("UPDTRollBack() fail"));
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_rd.gz") == before_[2]);
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_zImage") == before_[1]);
	/* The other rows were still restored. */
	EXPECT_TRUE(sb_.Read(Dev(1)) == before_[1]);

	/* A group update makes no backup of its own, and its failure leaves that
	 * copy alone. */
	r = Update({"-g"});
	EXPECT_EQ(r.status, 20);
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_rd.gz") == before_[2]);

	/* The next run keeps that copy aside and removes it only once it has
	 * updated the flash. */
	Plan("");
	r = Update();
	EXPECT_EQ(r.status, 0) << sb_.Syslog();
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
	EXPECT_THAT(sb_.Syslog(), HasSubstr("the earlier backup is kept as"));
}

TEST_F(FisUpdate, GrownImageTakesBlocksFromADonor)
{
	std::string kernel = Pattern(0x100001, 2);
	sb_.Write(dir_ + "/zImage", kernel);
	auto r = Update();
	ASSERT_EQ(r.status, 0) << sb_.Syslog();
	ExpectSafeJournal({1, 2, 3});
	EXPECT_TRUE(sb_.Read(Dev(1)) == Written(kernel, 0x110000));
	auto fis = ParseFis(sb_.Read(Dev(7)));
	EXPECT_EQ(fis[1].size, 0x110000u);
	EXPECT_EQ(fis[2].base, 0xFFD10000u);
	EXPECT_EQ(fis[2].size, 0xF0000u);
	EXPECT_EQ(fis[3].base, 0xFFE00000u);
}

/* The grown kernel's first erase reaches rd.gz's first block, still in
 * place: the rollback restores rd.gz too, though the write never got to it. */
TEST_F(FisUpdate, RollbackRestoresWhatAGrownPartitionReached)
{
	sb_.Write(dir_ + "/zImage", Pattern(0x100001, 2));
	Plan("fail mtd1 write 1-3 EIO\n");
	auto r = Update();
	EXPECT_EQ(r.status, 20) << sb_.Syslog();
	ExpectAllOld();
	ExpectSafeJournal({1, 2, 3});
	std::set<int> crossed, unrestored;
	for (const auto &line : Journal(sb_)) {
		Event e = ParseEvent(line);
		if (e.event == "cross") {
			int other = ParseEvent("x y " + e.rest.substr(e.rest.rfind(' ') + 1)).dev;
			crossed.insert(other);
			unrestored.insert(other);
		} else if (e.event == "close" && !EndsWith(e.rest, "wrote=0x0")) {
			unrestored.erase(e.dev);
		}
	}
	EXPECT_EQ(crossed, std::set<int>{2});
	EXPECT_TRUE(unrestored.empty()) << "not rewritten after the erase reached it";
}

TEST_F(FisUpdate, ImageTooLargeForAnyDonorChangesNothing)
{
	sb_.Write(dir_ + "/zImage", Pattern(0x100000 + 31 * 0x10000, 3));
	auto r = Update();
	EXPECT_EQ(r.status, 20);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("negative balance"));
	ExpectAllOld();
	for (const auto &line : Journal(sb_))
		EXPECT_THAT(line, testing::Not(testing::AnyOf(HasSubstr("MEMERASE"),
		                                              HasSubstr("MEMMODIFYPARTSIZE"))));
}

TEST_F(FisUpdate, QuotedWorkingDirectoryNeverRunsItsName)
{
	dir_ = "/volume1/p'$(touch \"/pwned\");`touch /pwned2`";
	sb_.CopyIn(QELO_UPDATER, dir_ + "/updater");
	for (const char *f : {"VERSION", "zImage", "rd.bin", "AllLib.tgz"})
		sb_.Write(dir_ + "/" + f, sb_.Read(std::string(kPatch) + "/" + f));
	auto r = Update();
	EXPECT_EQ(r.status, 0) << sb_.Syslog();
	ExpectAllNew();
	EXPECT_FALSE(sb_.Exists("/pwned"));
	EXPECT_FALSE(sb_.Exists("/pwned2"));
}

class HostileNames : public FisUpdate
{
protected:
	HostileNames()
	    : FisUpdate("fis", {"a\"$(touch /pwned)", "`touch /pwned`", "x;touch /pwned", "..",
	                        "../../etc"})
	{
	}
};

TEST_F(HostileNames, NeverRunAndNeverLeaveTheBackupDirectory)
{
	auto r = Update();
	EXPECT_EQ(r.status, 15);
	EXPECT_FALSE(sb_.Exists("/pwned"));
	ExpectAllOld();
	EXPECT_THAT(sb_.Syslog(), testing::AnyOf(HasSubstr("fail to get device path"),
	                                         HasSubstr("cannot name a backup file")));
	EXPECT_FALSE(sb_.Exists("/volume1/etc"));
	EXPECT_FALSE(sb_.Exists("/volume1/mtd_.."));
	/* The incomplete copy goes: the flash was never touched. */
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
}

/* A whole-flash device: images written with dd, a re-partition when one
 * has outgrown its partition, the backups as the rollback's source. */
class MSysUpdate : public FisUpdate
{
protected:
	MSysUpdate() : FisUpdate("whole") {}
	/* The data a whole-flash partition holds: its first len bytes. */
	std::string Data(int n, size_t len) { return sb_.Read(Dev(n)).substr(0, len); }
};

TEST_F(MSysUpdate, WritesOnlyTheImagesOfThePatch)
{
	auto r = Update();
	ASSERT_EQ(r.status, 0) << sb_.Syslog();
	EXPECT_EQ(Data(1, 300000), sb_.Read(dir_ + "/zImage"));
	EXPECT_EQ(Data(3, 30), sb_.Read(dir_ + "/AllLib.tgz"));
	for (int n : {0, 4, 5, 6, 7})
		EXPECT_TRUE(sb_.Read(Dev(n)) == before_[n]) << n;
	EXPECT_THAT(sb_.Read("/sim/flash.journal"), testing::Not(HasSubstr("MEMMSYSFORMAT")));
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
	EXPECT_TRUE(sb_.Exists("/volume1/QeloUpgrade.tar.gz"));
	EXPECT_EQ(Final(), "R:0:  ");
}

TEST_F(MSysUpdate, RepartitionRewritesEveryPartition)
{
	std::string kernel = Pattern(65 * 16384 + 5, 4);
	sb_.Write(dir_ + "/zImage", kernel);
	auto r = Update();
	ASSERT_EQ(r.status, 0) << sb_.Syslog();
	EXPECT_THAT(sb_.Read("/sim/flash.journal"), HasSubstr("MEMMSYSFORMAT 967 = 0"));
	EXPECT_EQ(sb_.Read(Dev(1)).size(), 66u * 16384);
	EXPECT_EQ(Data(1, kernel.size()), kernel);
	/* Partitions the patch does not carry come back from their backups. */
	EXPECT_EQ(Data(0, 0x3A448), before_[0].substr(0, 0x3A448));
	EXPECT_EQ(Data(7, 0x800), before_[7].substr(0, 0x800));
	EXPECT_EQ(sb_.Read(Dev(3)).size(), 126u * 16384); /* the donor, most to spare */
}

TEST_F(MSysUpdate, GroupUpdateRepartitionNeedsEveryImage)
{
	sb_.Write(dir_ + "/zImage", Pattern(65 * 16384 + 5, 4));
	auto r = Update({"-g"});
	EXPECT_EQ(r.status, 20);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("failed to update. [RedBoot.msys] does not exist"));
	EXPECT_THAT(sb_.Read("/sim/flash.journal"), testing::Not(HasSubstr("MEMMSYSFORMAT")));
	ExpectAllOld();
}

TEST_F(MSysUpdate, FaultMatrixBeforeTheWrite)
{
	constexpr auto kNew = Flash::kNew, kOld = Flash::kOld, kKept = Flash::kOriginalsKept;
	constexpr auto kNone = Prep::kNone, kGrown = Prep::kGrownKernel;
	(void) kNew, (void) kOld, (void) kKept, (void) kNone, (void) kGrown;
	const Cell kCells[] = {
	        /* The boot loader's copy read wrong once: read again before the
	         * re-partition writes it back. */
	        {"differ mtd0 1\n", kGrown, 0, "R:0:  ", kNew, false,
	         "mtd_RedBoot] differs from [/dev/mtd0]"},
	        {"fail mtd2 open 1-3 ENODEV\n", kNone, 15, "P:-15:", kOld, false,
	         "backup of [/dev/mtd2] failed 3 times"},
	        {"fail mtd0 MEMMSYSGETPARTINFO 1 EIO\n", kNone, 18, "P:-18:", kOld, false,
	         "fail to get partition information"},
	        {"", Prep::kEmptyImage, 19, "P:-19:", kOld, false,
	         "file [rd.bin] of the patch package is empty"},
	};
	for (const auto &c : kCells)
		RunCell(c, true);
}

TEST_F(MSysUpdate, FaultMatrixWriteAndRollback)
{
	constexpr auto kNew = Flash::kNew, kOld = Flash::kOld, kKept = Flash::kOriginalsKept;
	constexpr auto kNone = Prep::kNone, kGrown = Prep::kGrownKernel;
	(void) kNew, (void) kOld, (void) kKept, (void) kNone, (void) kGrown;
	const Cell kCells[] = {
	        {"fail mtd3 write 1 EIO\n", kNone, 20, "P:-20:", kOld, false,
	         "fail to patch new binaries"},
	        {"fail mtd0 MEMMSYSFORMAT 1 EIO\n", kGrown, 20, "P:-20:", kOld, false,
	         "failed to format"},
	        {"fail mtd0 MEMMSYSPARTITION 1 EIO\n", kGrown, 20, "P:-20:", kOld, false,
	         "failed to partition"},
	        {"", Prep::kConfigFails, 17, "C:-17:", kOld, false,
	         "Failed to update [/usr/qelo/etc/manutil.conf]"},
	        {"fail mtd3 write 1- EIO\n", kNone, 20, "P:-20:", kKept, true,
	         "UPDTRollBack() fail"},
	        {"fail mtd3 write 1- EIO\n", kGrown, 20, "P:-20:", kKept, true,
	         "UPDTRollBack() fail"},
	};
	for (const auto &c : kCells)
		RunCell(c, true);
}

TEST_F(MSysUpdate, KillAndRerun)
{
	const KillPoint kPoints[] = {
	        {"backup", Prep::kNone, "kill mtd3 open 1\n", 0},
	        {"write", Prep::kNone, "kill mtd1 write 3\n", 0},
	};
	for (const auto &k : kPoints)
		RunKill(k, true);
}

TEST_F(MSysUpdate, KillWhileRepartitioningAndRerun)
{
	const KillPoint kPoints[] = {
	        {"format", Prep::kGrownKernel, "kill mtd0 MEMMSYSFORMAT 1\n", 0},
	        /* Cut, partly rewritten: the partitions not reached are empty, and
	         * the run after fills them from the backup it keeps. */
	        {"write after the cut", Prep::kGrownKernel, "kill mtd2 write 1\n", 0},
	        /* Formatted and not cut: the driver has no partitions to
	         * describe, and the update is refused with the backups kept. */
	        {"cut", Prep::kGrownKernel, "kill mtd0 MEMMSYSPARTITION 1\n", 18},
	};
	for (const auto &k : kPoints)
		RunKill(k, true);
}

/* The one model and build whose FIS directory is rebuilt from the built-in
 * image before anything else is written: a failed repair ends the update at
 * stage A with code 20 and the old directory in place. */
TEST(FisRepair, RunsBeforeTheFlashAndStopsTheUpdateWhenItFails)
{
	/* Erase, write and read-back of the image failing, and no fault. */
	for (const char *plan :
	     {"fail mtd5 MEMERASE 1 EIO\n", "fail mtd5 write 1 EIO\n", "differ mtd5 2\n", ""}) {
		bool fails = *plan != '\0';
		SCOPED_TRACE(plan);
		Sandbox sb({"base", "patch"});
		LayOutFlash(sb, "single");
		const std::string model = "unique=\"qelorand_powerpc_k4z+_1hd\"\n";
		sb.Write("/etc.defaults/VERSION", "majorversion=\"2\"\nminorversion=\"0\"\n"
		                                  "buildphase=\"1\"\nbuildnumber=\"284\"\n");
		std::string info = sb.Read("/etc.defaults/qeloinfo.conf");
		size_t at = info.find("unique=");
		ASSERT_NE(at, std::string::npos);
		sb.Write("/etc.defaults/qeloinfo.conf",
		         info.replace(at, info.find('\n', at) + 1 - at, model));
		sb.Write(std::string(kPatch) + "/VERSION",
		         model + "majorversion=\"2\"\nminorversion=\"1\"\nbuildphase=\"0\"\n"
		                 "buildnumber=\"702\"\nextractsize=\"20480\"\n");
		sb.Write("/proc/sys/kernel/qelo_hw_version", "QB-1100-lumet\n");
		std::string directory = sb.Read("/dev/mtd5");
		directory[0] = 'r'; /* differs from the built-in image */
		sb.Write("/dev/mtd5", directory);
		sb.Write("/sim/flash.faults", plan);
		sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		RunResult r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
		std::string progress = sb.Read("/tmp/update.progress");
		if (fails) {
			EXPECT_EQ(r.status, 20) << sb.Syslog();
			EXPECT_EQ(progress.substr(0, progress.find(' ')), "A:-20:");
			EXPECT_TRUE(sb.Read("/dev/mtd5") == directory);
			EXPECT_FALSE(sb.Exists(std::string(kPatch) + "/b@ckup"));
		} else {
			EXPECT_NE(r.status, 20) << sb.Syslog();
			auto fis = ParseFis(sb.Read("/dev/mtd5"));
			ASSERT_FALSE(fis.empty());
			EXPECT_EQ(fis[0].name, "RedBoot");
			EXPECT_EQ(progress.substr(0, 1), std::string(r.status ? "P" : "R"));
		}
	}
}

} // namespace

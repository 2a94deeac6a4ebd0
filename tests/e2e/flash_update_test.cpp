/* Whole updates of an emulated appliance's flash: `updater` under the
 * stand-in in the sandbox, with planned faults. Every run ends with the
 * flash all new or all old, and the journal shows backups before the first
 * erase, unlocks before erases, FIS entries only after their partition was
 * read back, and nothing touched outside the partitions rewritten. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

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

	Sandbox sb_{{"base", "patch"}};
	std::string dir_;
	std::vector<std::string> before_;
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

TEST_F(FisUpdate, VerifyMismatchOnFirstTryIsWrittenAgain)
{
	Plan("differ mtd1 2\n"); /* the backup is the first reading, the verify the second */
	auto r = Update();
	ASSERT_EQ(r.status, 0) << sb_.Syslog();
	ExpectAllNew();
	ExpectSafeJournal({1, 2, 3});
	EXPECT_THAT(sb_.Syslog(), HasSubstr("Try to Erase MTD Partition(/dev/mtd1), [1/3]"));
	EXPECT_THAT(sb_.Syslog(), HasSubstr("compare file"));
}

/* A fault anywhere in the write: retried to success, or rolled back to the
 * old flash with exit code 20. */
TEST_F(FisUpdate, FaultLoopEndsAllNewOrAllOld)
{
	const char *faults[] = {
	        "fail mtd1 MEMERASE 1-3 EIO",
	        "fail mtd2 MEMUNLOCK 1-3 EIO",
	        "fail mtd7 MEMMODIFYFISENTRY 1 EIO",
	        "fail mtd7 MEMMODIFYFISENTRY 2 EIO",
	        "fail mtd2 MEMMODIFYPARTSIZE 1 EIO",
	        "fail mtd1 write 1-3 EIO",
	        "short mtd3 write 1 10",
	        "fail mtd1 MEMERASE 1 EIO",
	        "differ mtd2 2-4",
	        "fail mtd3 open 2 ENODEV",
	};
	for (const char *fault : faults) {
		SCOPED_TRACE(fault);
		for (int n = 0; n < kDevices; ++n)
			sb_.Write(Dev(n), before_[n]);
		sb_.Write("/sim/flash.counters", "");
		sb_.Write("/sim/flash.journal", "");
		Plan(std::string(fault) + "\n");
		sb_.Write(dir_ + "/hda1.tgz", "archive");
		auto r = Update();
		if (r.status == 0) {
			ExpectAllNew();
		} else {
			EXPECT_EQ(r.status, 20);
			EXPECT_EQ(Final(), "P:-20:");
			ExpectAllOld();
			EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
		}
		ExpectSafeJournal({1, 2, 3});
	}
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

TEST_F(MSysUpdate, FailedWriteIsRolledBack)
{
	for (const char *fault :
	     {"fail mtd3 write 1 EIO\n", "fail mtd0 MEMMSYSPARTITION 1 EIO\n"}) {
		SCOPED_TRACE(fault);
		if (std::string(fault).find("PARTITION") != std::string::npos)
			sb_.Write(dir_ + "/zImage", Pattern(65 * 16384 + 5, 4));
		Plan(fault);
		auto r = Update();
		EXPECT_EQ(r.status, 20) << sb_.Syslog();
		ExpectAllOld();
		EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
		EXPECT_TRUE(sb_.Exists("/volume1/QeloUpgrade.tar.gz"));
		sb_.Write(dir_ + "/hda1.tgz", "archive");
	}
}

/* The one model and build whose FIS directory is rebuilt from the built-in
 * image before anything else is written: a failed repair ends the update at
 * stage A with code 20 and the old directory in place. */
TEST(FisRepair, RunsBeforeTheFlashAndStopsTheUpdateWhenItFails)
{
	for (bool fails : {true, false}) {
		SCOPED_TRACE(fails ? "repair fails" : "repair succeeds");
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
		if (fails)
			sb.Write("/sim/flash.faults", "fail mtd5 MEMERASE 1 EIO\n");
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

/* Whole updates of an emulated appliance's flash without faults: the images
 * written with their FIS entries and progress, a grown image taking blocks
 * from a donor, names from outside never run, and the FIS directory repair
 * of the one model that needs it. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "support/flash_update.h"

namespace
{

using qelo::test::Dev;
using qelo::test::FisUpdate;
using qelo::test::Journal;
using qelo::test::kPatch;
using qelo::test::LayOutFlash;
using qelo::test::ParseFis;
using qelo::test::Pattern;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;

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

/* The kernel of 1.5 MiB moves rd.gz, whose image the patch leaves out: the
 * partition keeps its data at its new place, written from its backup. */
TEST_F(FisUpdate, MovedPartitionWithoutItsImageKeepsItsData)
{
	std::string kernel = Pattern(0x180000 - 1000, 5);
	sb_.Write(dir_ + "/zImage", kernel);
	std::filesystem::remove(sb_.Host(dir_ + "/rd.bin"));
	auto old = ParseFis(before_[7]);
	auto r = Update();
	ASSERT_EQ(r.status, 0) << sb_.Syslog();
	ExpectSafeJournal({1, 2, 3});
	auto fis = ParseFis(sb_.Read(Dev(7)));
	ASSERT_EQ(fis.size(), 8u);
	EXPECT_NE(fis[2].base, old[2].base);
	EXPECT_EQ(fis[2].datalen, old[2].datalen);
	size_t data = (old[2].datalen + 0xFFFF) / 0x10000 * 0x10000;
	EXPECT_TRUE(sb_.Read(Dev(1)) == Written(kernel, fis[1].size));
	EXPECT_TRUE(sb_.Read(Dev(2)) == Written(before_[2].substr(0, data), fis[2].size));
	EXPECT_TRUE(sb_.Read(Dev(3)) == Written(sb_.Read(dir_ + "/AllLib.tgz"), fis[3].size));
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
	EXPECT_EQ(sb_.Read("/tmp/update.progress").substr(0, 5), "R:0: ");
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

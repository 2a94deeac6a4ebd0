/* Whole updates of a whole-flash device: images written with dd, a
 * re-partition when one has outgrown its partition, the backups as the
 * rollback's source, under faults and power cuts. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/flash_update.h"

namespace
{

using qelo::test::Cell;
using qelo::test::Dev;
using qelo::test::FisUpdate;
using qelo::test::Flash;
using qelo::test::KillPoint;
using qelo::test::Pattern;
using qelo::test::Prep;
using testing::HasSubstr;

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
	const Cell kCells[] = {
	        /* The boot loader's copy read wrong once: read again before the
	         * re-partition writes it back. */
	        {.plan = "differ mtd0 1\n",
	         .prep = Prep::kGrownKernel,
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "mtd_RedBoot] differs from [/dev/mtd0]"},
	        {.plan = "fail mtd0 MEMMSYSGETPARTINFO 1 EIO\n",
	         .code = 18,
	         .final = "P:-18:",
	         .flash = Flash::kOld,
	         .logged = "fail to get partition information"},
	};
	RunCells(kCells, true);
}

TEST_F(MSysUpdate, FaultMatrixWriteAndRollback)
{
	const Cell kCells[] = {
	        {.plan = "fail mtd3 write 1 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "fail to patch new binaries"},
	        /* dd reads nothing back: the update does, before the backups
	         * may go (the backup's copy and its compare are the first two
	         * readings). */
	        {.plan = "differ mtd1 3\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "[/dev/mtd1] does not hold what was written"},
	        /* The rollback reads back what it wrote, before its backups go. */
	        {.plan = "fail mtd3 write 1 EIO\ndiffer mtd3 3\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "mtd_AllLib.tgz] differs from [/dev/mtd3]"},
	        {.plan = "fail mtd0 MEMMSYSFORMAT 1 EIO\n",
	         .prep = Prep::kGrownKernel,
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "failed to format"},
	        {.plan = "fail mtd0 MEMMSYSPARTITION 1 EIO\n",
	         .prep = Prep::kGrownKernel,
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "failed to partition"},
	        {.plan = "",
	         .prep = Prep::kConfigFails,
	         .code = 17,
	         .final = "C:-17:",
	         .flash = Flash::kOld,
	         .logged = "Failed to update [/usr/qelo/etc/manutil.conf]"},
	        {.plan = "fail mtd3 write 1- EIO\n",
	         .prep = Prep::kGrownKernel,
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "UPDTRollBack() fail"},
	};
	RunCells(kCells, true);
}

TEST_F(MSysUpdate, FaultMatrixOfBothKinds)
{
	RunCells(qelo::test::kFaultsOfBothKinds, true);
}

TEST_F(MSysUpdate, KillAndRerun)
{
	const KillPoint kPoints[] = {
	        {"backup", Prep::kNone, "kill mtd3 open 1\n", 0},
	        {"write", Prep::kNone, "kill mtd1 write 3\n", 0},
	};
	RunKills(kPoints, true);
}

TEST_F(MSysUpdate, KillWhileRepartitioningAndRerun)
{
	const KillPoint kPoints[] = {
	        {"format", Prep::kGrownKernel, "kill mtd0 MEMMSYSFORMAT 1\n", 0},
	        /* Cut, partly rewritten: the partitions not reached are empty, and
	         * the run after fills them from the backup it keeps. */
	        {"write after the cut", Prep::kGrownKernel, "kill mtd2 write 1\n", 0},
	        /* Formatted and not cut: the driver has no partitions to
	         * describe; the rerun cuts the device as the earlier run
	         * recorded it before the format and writes the backups back. */
	        {"cut", Prep::kGrownKernel, "kill mtd0 MEMMSYSPARTITION 1\n", 0},
	        /* The boot loader half written back after the cut: its data
	         * length is no longer 0, and only its backup holds all of it. */
	        {"boot loader after the cut", Prep::kGrownKernel, "kill mtd0 write 8\n", 0},
	};
	RunKills(kPoints, true);
}

/* A set that no record of the update in progress names is never written to
 * the flash, even where the cut left partitions empty that it holds; nor is
 * it let go while the flash holds neither what it holds nor what the patch
 * writes: the same patch and another one are refused and name it. Over the
 * flash as the patch made it, the update goes on. */
TEST_F(MSysUpdate, ASetThatNoRecordNamesIsNeverWrittenToTheFlashNorLetGoOverAHalfWrittenOne)
{
	std::vector<std::string> args = Prepared(Prep::kGrownKernel, true);
	Plan("kill mtd2 write 1\n");
	ASSERT_EQ(Update(args).status, 128 + 9);
	ASSERT_TRUE(std::filesystem::remove(sb_.Host(qelo::test::kUpdateRecord)));
	PlanAnew("");
	const std::string set = sb_.Read(dir_ + "/b@ckup/mtd_vendor");
	for (const char *patch : {"the same", "another"}) {
		SCOPED_TRACE(patch);
		if (std::string(patch) == "another")
			sb_.Write(dir_ + "/rd.bin", Pattern(70000, 9));
		EXPECT_EQ(Update(args).status, 20) << RunSyslog();
		EXPECT_THAT(RunSyslog(), testing::Not(HasSubstr("put back from")));
		EXPECT_EQ(DataOf(sb_.Read(Dev(4))), "");
		EXPECT_TRUE(sb_.Exists(dir_ + "/b@ckup/complete"));
		EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_vendor") == set);
		EXPECT_THAT(
		        sb_.Read("/var/log/qeloupdate.log"),
		        HasSubstr("A backup set of an earlier update is in " + dir_ + "/b@ckup"));
	}

	const std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, true);
	args = Prepared(Prep::kLargeKernel, true);
	qelo::test::StracePlan at{.trace = "unlink",
	                          .paths = {dir_ + "/b@ckup/complete"},
	                          .kill = "unlink",
	                          .when = 1};
	ASSERT_EQ(TracedUpdate(args, at).status, 128 + 9) << RunSyslog();
	ASSERT_TRUE(std::filesystem::remove(sb_.Host(qelo::test::kUpdateRecord)));
	EXPECT_EQ(Update(args).status, 0) << RunSyslog();
	ExpectFlash(want);
}

/* A cut while the rerun cuts the device back to the recorded sizes: the
 * run after it does that again from the same record. */
TEST_F(MSysUpdate, KillWhilePuttingTheEarlierLayoutBackAndRerun)
{
	CutTwiceThenRerun(true, "kill mtd0 write 8\n", "kill mtd0 MEMMSYSPARTITION 1\n",
	                  "the partitions are not cut as before the earlier run");
}

/* A rerun that cannot cut the device back keeps the backups. */
TEST_F(MSysUpdate, EarlierLayoutThatCannotBePutBackKeepsTheBackups)
{
	CutThenRefused(true, "kill mtd0 MEMMSYSPARTITION 1\n", "fail mtd0 MEMMSYSFORMAT * EIO\n");
}

TEST_F(MSysUpdate, KillAtASampleOfTheFormatAndTheWritesAndRerun)
{
	KillAtSampledCalls(Prep::kLargeKernel, true,
	                   {"mtd0 MEMMSYSFORMAT", "mtd0 MEMMSYSPARTITION", "mtd0 write",
	                    "mtd1 write", "mtd2 write", "mtd3 write", "mtd4 write", "mtd5 write",
	                    "mtd6 write", "mtd7 write"});
}

TEST_F(MSysUpdate, KilledAtASampleOfItsRenamesDuringTheRepartitionAndRerun)
{
	KillAtSampledRenames(Prep::kLargeKernel, true, 4);
}

} // namespace

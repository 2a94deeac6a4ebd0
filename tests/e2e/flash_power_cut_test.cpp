/* Power cuts during a FIS-directory update, and the backup sets: a cut at
 * each phase leaves every old byte in flash or in a complete backup, the
 * same update run again ends all new, and only complete backups are kept
 * until an update succeeds. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/flash_update.h"

namespace
{

using qelo::test::Dev;
using qelo::test::FisUpdate;
using qelo::test::KillPoint;
using qelo::test::Prep;
using testing::HasSubstr;

/* A power cut at each phase leaves every old byte in flash or in a complete
 * backup, and the same update run again ends all new. */
TEST_F(FisUpdate, KillBeforeWritingAndRerun)
{
	const KillPoint kPoints[] = {
	        {"backup", Prep::kNone, "kill mtd3 open 1\n", 0},
	        {"erase", Prep::kNone, "kill mtd1 MEMERASE 1\n", 0},
	};
	RunKills(kPoints, false);
}

TEST_F(FisUpdate, KillWhileWritingAndRerun)
{
	const KillPoint kPoints[] = {
	        {"write", Prep::kNone, "kill mtd1 write 5\n", 0},
	        {"FIS entry", Prep::kNone, "kill mtd7 MEMMODIFYFISENTRY 2\n", 0},
	};
	RunKills(kPoints, false);
}

/* A power cut during the re-lay that a kernel of 1.5 MiB needs (it grows
 * into rd.gz's blocks, rd.gz moves, AllLib.tgz gives): the rerun puts the
 * layout and contents that the backup was taken of back, as the earlier run
 * recorded them, and ends as the update without a cut. */
TEST_F(FisUpdate, KillDuringTheRelayAndRerun)
{
	const KillPoint kPoints[] = {
	        {"borders of the moved partition", Prep::kLargeKernel,
	         "kill mtd2 MEMMODIFYPARTSIZE 1\n", 0},
	        {"borders of the donor", Prep::kLargeKernel, "kill mtd3 MEMMODIFYPARTSIZE 1\n", 0},
	        {"erase of the moved partition", Prep::kLargeKernel, "kill mtd2 MEMERASE 1\n", 0},
	        {"entry of the moved partition", Prep::kLargeKernel,
	         "kill mtd7 MEMMODIFYFISENTRY 2\n", 0},
	};
	RunKills(kPoints, false);
}

TEST_F(FisUpdate, KillAtASampleOfTheRelayAndTheWritesAndRerun)
{
	KillAtSampledCalls(Prep::kLargeKernel, false,
	                   {"mtd1 MEMMODIFYPARTSIZE", "mtd1 write", "mtd2 MEMMODIFYPARTSIZE",
	                    "mtd2 MEMERASE", "mtd2 write", "mtd3 MEMMODIFYPARTSIZE",
	                    "mtd3 MEMERASE", "mtd3 write", "mtd7 MEMMODIFYFISENTRY"});
}

TEST_F(FisUpdate, KilledAtASampleOfItsRenamesDuringTheRelayAndRerun)
{
	KillAtSampledRenames(Prep::kLargeKernel, false, 4);
}

/* A cut while the rerun puts the earlier layout back: the run after it
 * finishes that from the same record. */
TEST_F(FisUpdate, KillWhilePuttingTheEarlierLayoutBackAndRerun)
{
	CutTwiceThenRerun(false, "kill mtd7 MEMMODIFYFISENTRY 2\n", "kill mtd2 MEMERASE 1\n",
	                  "is not as before the earlier run");
}

/* A rerun that cannot put the earlier layout back changes nothing more and
 * keeps the backups; the run after it finishes the work. */
TEST_F(FisUpdate, EarlierLayoutThatCannotBePutBackKeepsTheBackups)
{
	CutThenRefused(false, "kill mtd2 MEMERASE 1\n", "fail mtd2 MEMERASE * EIO\n");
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

	PlanAnew("short mtd2 write 1-3 10\nfail mtd2 write 4- EIO\n");
	EXPECT_EQ(Update().status, 20);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("left by an earlier run is not kept"));
	EXPECT_TRUE(sb_.Read(dir_ + "/b@ckup/mtd_rd.gz") == before_[2]);

	PlanAnew("fail mtd3 MEMERASE 1-3 EIO\n");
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

	/* The erase that failed never reached rd.gz: the flash holds every
	 * partition as before, so the next run, a group update too, finds
	 * nothing to put back and lets the set go. */
	r = Update({"-g"});
	EXPECT_EQ(r.status, 20);
	EXPECT_TRUE(sb_.Read(Dev(2)) == before_[2]);
	EXPECT_THAT(sb_.Syslog(), HasSubstr("is let go"));
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup/complete"));

	Plan("");
	r = Update();
	EXPECT_EQ(r.status, 0) << sb_.Syslog();
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup.prev"));
	EXPECT_FALSE(sb_.Exists(qelo::test::kUpdateRecord));
}

} // namespace

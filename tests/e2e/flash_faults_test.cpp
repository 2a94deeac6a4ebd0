/* Each fault of a FIS-directory update and its outcome: retried to success,
 * refused before any change, rolled back to the old bytes, or a failed
 * rollback that keeps the backups and says so. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/flash_update.h"

namespace
{

using qelo::test::Cell;
using qelo::test::EndsWith;
using qelo::test::Event;
using qelo::test::FisUpdate;
using qelo::test::Flash;
using qelo::test::Journal;
using qelo::test::ParseEvent;
using qelo::test::Pattern;
using qelo::test::Prep;

/* Each fault of the write and its outcome: retried to success, refused
 * before any change, rolled back to the old bytes, or a failed rollback
 * that keeps the backups and says so. The table is cut in parts so that
 * each stays short. */
TEST_F(FisUpdate, FaultMatrixBackupAndPatchTable)
{
	const Cell kCells[] = {
	        /* Backup: a copy is compared with a second reading. */
	        {.plan = "differ mtd2 1\nfail mtd2 write 1-3 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "mtd_rd.gz] differs from [/dev/mtd2]"},
	        {.plan = "differ mtd2 1\ndiffer mtd2 3\ndiffer mtd2 5\n",
	         .code = 15,
	         .final = "P:-15:",
	         .flash = Flash::kOld,
	         .logged = "backup of [/dev/mtd2] failed 3 times"},
	        {.plan = "fail mtd3 open 2 ENODEV\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "open [/dev/mtd3] error"},
	        /* Patch table. */
	        {.plan = "fail mtd7 MEMGETINFO 1 EIO\n",
	         .code = 19,
	         .final = "P:-19:",
	         .flash = Flash::kOld,
	         .logged = "fail to get device info"},
	        {.plan = "",
	         .prep = Prep::kGroupRelaidWithoutImage,
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "failed to update. [rd.bin] does not exist"},
	};
	RunCells(kCells, false);
}

/* A fault of the write once: retried to success. */
TEST_F(FisUpdate, FaultMatrixWriteOnceIsRetried)
{
	const Cell kCells[] = {
	        {.plan = "fail mtd2 MEMUNLOCK 1 EIO\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "unlock [/dev/mtd2] fail"},
	        {.plan = "fail mtd1 MEMERASE 1 EIO\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "Try to Erase MTD Partition(/dev/mtd1), [1/3]"},
	        {.plan = "fail mtd1 write 1 EIO\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "Try to Erase MTD Partition(/dev/mtd1), [1/3]"},
	        {.plan = "short mtd3 write 1 10\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "Try to Erase MTD Partition(/dev/mtd3), [1/3]"},
	        {.plan = "differ mtd2 3\n",
	         .code = 0,
	         .final = "R:0:  ",
	         .flash = Flash::kNew,
	         .logged = "Try to Erase MTD Partition(/dev/mtd2), [1/3]"},
	};
	RunCells(kCells, false);
}

/* A fault of the write on every try, or of a border or entry change: rolled
 * back to the old bytes. */
TEST_F(FisUpdate, FaultMatrixWriteThreeTimesIsRolledBack)
{
	const Cell kCells[] = {
	        {.plan = "fail mtd2 MEMUNLOCK 1-3 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "Try to Update [/dev/mtd2] 3 counts failed"},
	        {.plan = "fail mtd1 MEMERASE 1-3 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "Try to Update [/dev/mtd1] 3 counts failed"},
	        {.plan = "fail mtd1 write 1-3 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "Try to Update [/dev/mtd1] 3 counts failed"},
	        {.plan = "short mtd3 write 1-3 10\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "Try to Update [/dev/mtd3] 3 counts failed"},
	        {.plan = "differ mtd2 3-5\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "compare file"},
	        {.plan = "fail mtd2 MEMMODIFYPARTSIZE 1 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "QELOMTDModifyPartitionSize() fail"},
	        {.plan = "fail mtd7 MEMMODIFYFISENTRY 1 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "QELOMTDModifyFISEntry() fail"},
	        {.plan = "fail mtd7 MEMMODIFYFISENTRY 2 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOld,
	         .logged = "QELOMTDModifyFISEntry() fail"},
	};
	RunCells(kCells, false);
}

TEST_F(FisUpdate, FaultMatrixRollbackFails)
{
	const Cell kCells[] = {
	        /* Every operation of the rollback failing. */
	        {.plan = "fail mtd2 write 1-3 EIO\nfail mtd2 MEMMODIFYPARTSIZE 2 EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "UPDTRollBack() fail"},
	        {.plan = "fail mtd2 write 1-3 EIO\nfail mtd2 MEMERASE 4- EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "UPDTRollBack() fail"},
	        {.plan = "fail mtd2 write 1-3 EIO\ndiffer mtd2 3-\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "UPDTRollBack() fail"},
	        {.plan = "fail mtd2 write 1-3 EIO\nfail mtd7 MEMMODIFYFISENTRY 2- EIO\n",
	         .code = 20,
	         .final = "P:-20:",
	         .flash = Flash::kOriginalsKept,
	         .kept = true,
	         .logged = "UPDTRollBack() fail"},
	};
	RunCells(kCells, false);
}

TEST_F(FisUpdate, FaultMatrixOfBothKinds)
{
	RunCells(qelo::test::kFaultsOfBothKinds, false);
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

} // namespace

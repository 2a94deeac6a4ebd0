/* The patch analysis and its space checks. The analysis itself runs in the
 * sandbox (fixed paths). */
#include "updt/analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

/* Without RAID the room is the first partition of /dev/hda, or 722862 sectors
 * for the two old layouts whose third partition starts after sector 1333331. */
TEST(SysPartition, RoomOfTheSingleDisk)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/etc.defaults/qeloinfo.conf", "unique=\"qelorand_ixp420_1hd\"\n"
		                                        "supportraid=\"no\"\n");
		qelo::test::RunInside(sb);
		return;
	}
	const struct {
		const char *name;
		const char *partitions;
		int64_t room; /* KiB; -1: unreadable, nothing fits */
	} cases[] = {
	        {"OldLayoutGrows",
	         "/dev/hda1 63 530144 530082 83 Linux\n"
	         "/dev/hda3 1333332 2000000 666669 83 Linux\n",
	         361431},
	        {"OtherOldLayoutGrows",
	         "/dev/hda1 63 273104 273042 83 Linux\n"
	         "/dev/hda3 1333332 2000000 666669 83 Linux\n",
	         361431},
	        {"OtherSizeKeepsItsOwn",
	         "/dev/hda1 63 530145 530083 83 Linux\n"
	         "/dev/hda3 1333332 2000000 666669 83 Linux\n",
	         265041},
	        {"ThirdStartsTooEarly",
	         "/dev/hda1 63 530144 530082 83 Linux\n"
	         "/dev/hda3 1333331 2000000 666670 83 Linux\n",
	         265041},
	        {"NoThirdPartition", "/dev/hda1 63 530144 530082 83 Linux\n", 265041},
	        {"NoFirstPartition", "/dev/hda3 1333332 2000000 666669 83 Linux\n", -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile("/sim/partitions", c.partitions);
		if (c.room < 0) {
			EXPECT_EQ(UPDTIsSysPartitionSufficient(-5), 0);
			continue;
		}
		EXPECT_EQ(UPDTIsSysPartitionSufficient(c.room - 10240), 1);
		EXPECT_EQ(UPDTIsSysPartitionSufficient(c.room - 10239), 0);
	}
}

/* The flags the analysis raises itself and the old-kernel rule, by running
 * build, model, single-disk board and the "/writeable" area. */
TEST(Analysis, OwnFlagsAtTheirBoundaries)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "patch"});
		qelo::test::RunInside(sb);
		return;
	}
	constexpr char kK4z[] = "qelorand_powerpc_k4z+_1hd";
	const struct {
		const char *name;
		const char *model; /* running and patch */
		int build;
		int single_disk;
		bool writeable;
		int save_writeable, recover_fis, new_kernel;
	} cases[] = {
	        {"OldLayoutLastBuild", "QELORAND_IXP420_1HD", 261, 0, true, 1, 0, 0},
	        {"OldLayoutNextBuild", "qelorand_ixp420_1hd", 262, 0, true, 0, 0, 0},
	        {"OldLayoutWithoutWriteable", "qelorand_ixp420_1hd", 261, 0, false, 0, 0, 0},
	        {"OtherModelNoOldLayout", "qelorand_armada_2bay", 100, 0, true, 0, 0, 0},
	        {"FisRepair", kK4z, 284, 1, false, 0, 1, 0},
	        {"FisRepairNotOnTheDiskModel", kK4z, 284, 0, false, 0, 0, 0},
	        {"FisRepairOnlyAt284", kK4z, 285, 1, false, 0, 0, 0},
	        {"FisRepairOnlyThatModel", "qelorand_ixp420_1hd", 284, 1, false, 0, 0, 0},
	        {"OldKernelLastBuild", "qelorand_armada_2bay", 350, 0, false, 0, 0, 0},
	        {"NewKernel", "qelorand_armada_2bay", 351, 0, false, 0, 0, 1},
	};
	std::snprintf(gszWorkDir, sizeof(gszWorkDir), "%s", "/volume1/upd@te");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string unique = std::string("unique=\"") + c.model + "\"\n";
		WriteFile("/etc.defaults/qeloinfo.conf", unique + "supportraid=\"yes\"\n");
		WriteFile("/etc/qeloinfo.conf", "defaultfs=\"ext3\"\n");
		WriteFile("/etc.defaults/VERSION", "majorversion=2\nminorversion=0\nbuildphase=0\n"
		                                   "buildnumber=" +
		                                           std::to_string(c.build) + "\n");
		WriteFile("/volume1/upd@te/VERSION", unique + "majorversion=2\nminorversion=1\n"
		                                              "buildphase=0\nbuildnumber=900\n"
		                                              "extractsize=20480\n");
		(void) rmdir("/writeable");
		if (c.writeable) {
			ASSERT_EQ(mkdir("/writeable", 0755), 0);
		}
		gfSingleDisk = c.single_disk;
		gfSaveWriteableConfig = gfRecoverFISDirTable = 0;
		gfNewKernel = 1;

		EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 0);
		EXPECT_EQ(gfSaveWriteableConfig, c.save_writeable);
		EXPECT_EQ(gfRecoverFISDirTable, c.recover_fis);
		EXPECT_EQ(gfNewKernel, c.new_kernel);
	}
}

TEST(CompareVersion, PartByPart)
{
	const struct {
		const char *a, *b;
		int want;
	} cases[] = {
	        {"2.0.3", "2.0.3", 0},
	        {"2.1", "2.0.9", 1},
	        {"2.0.10", "2.0.9", 1},
	        {"2.0", "2.0.1", -1},
	        {"2.0.rc", "2.0.beta", 1},
	        {"2.0.BETA", "2.0.alpha", 1},
	        {"2.0.rc", "2.0.0", -1},
	        {"2.0.x", "2.0.0", 0},
	        {"", "0", 0},
	        /* Only the first 32 characters count. */
	        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
		EXPECT_EQ(UPDTCompareVersion(c.a, c.b), c.want);
		EXPECT_EQ(UPDTCompareVersion(c.b, c.a), -c.want);
	}
}

} // namespace

/* The patch table's re-lay, and the procedures that need one flash layout:
 * the overlap refusal and the FIS directory repair. */
#include "updt/flash.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "flash/flash_internal.h"
#include "support/flash.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"

namespace
{

using qelo::test::FisBytes;
using qelo::test::InSandbox;
using qelo::test::Journal;
using qelo::test::LayOutFlash;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;
using testing::HasSubstr;

constexpr uint32_t E = 0x10000;

/* Normal-set rows with sizes and data in blocks; starts follow table order. */
std::vector<PATCHINFO> Table(const std::vector<std::pair<int, int>> &blocks)
{
	UPDTSelectTables(0);
	gEraseBlockSize = E;
	std::vector<PATCHINFO> t(gPatchInfo, gPatchInfo + UPDT_MAX_ROWS + 1);
	uint32_t start = 0xFF000000;
	for (size_t i = 0; i < blocks.size(); ++i) {
		t[i].start = start;
		t[i].size = blocks[i].first * E;
		t[i].datalen = blocks[i].second * E;
		t[i].balance = blocks[i].first - blocks[i].second;
		t[i].fneedupdate = 1;
		start += t[i].size;
	}
	updt::flash::g_flash = {0xFF000000, start};
	return t;
}

TEST(AdjustPartitionSize, MovesBlocksInTableOrder)
{
	/* Kernel 1 short, rd.gz 3 spare, AllLib.tgz 5 spare: AllLib.tgz gives. */
	auto t = Table({{4, 1}, {4, 5}, {8, 5}, {8, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
	t[0].fneedupdate = 0;
	for (int i = 4; i < 8; ++i)
		t[i].fneedupdate = 0;
	ASSERT_EQ(UPDTNeedResize(t.data(), 8), 1);
	auto old = t;
	ASSERT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), 0);
	EXPECT_EQ(t[0].start, old[0].start);
	EXPECT_EQ(t[1].size, old[1].size + E);
	EXPECT_EQ(t[2].start, old[2].start + E);
	EXPECT_EQ(t[2].size, old[2].size);
	EXPECT_EQ(t[3].start, old[3].start + E);
	EXPECT_EQ(t[3].size, old[3].size - E);
	EXPECT_EQ(t[3].resize, -1);
	EXPECT_EQ(t[2].fneedupdate + t[3].fneedupdate, 2);
	for (int i = 4; i < 8; ++i) {
		EXPECT_EQ(t[i].start, old[i].start) << i;
		EXPECT_EQ(t[i].fneedupdate, 0) << i;
	}
}

TEST(AdjustPartitionSize, DonorRules)
{
	struct Case {
		const char *name;
		std::vector<std::pair<int, int>> blocks;
		int want, donor; /* result, and the row that gave (-1: none) */
	} cases[] = {
	        {"EqualBalanceEarlierGives",
	         {{1, 1}, {4, 5}, {4, 2}, {4, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
	         0,
	         2},
	        {"BootLoaderNeverGives",
	         {{9, 1}, {4, 5}, {4, 4}, {4, 4}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
	         -1,
	         -1},
	        {"ReservedNeverGives",
	         {{1, 1}, {4, 5}, {4, 4}, {4, 4}, {9, 1}, {9, 1}, {9, 1}, {9, 1}},
	         -1,
	         -1},
	        {"ReservedShortIsNotCovered",
	         {{1, 1}, {4, 1}, {4, 1}, {4, 1}, {1, 2}, {1, 1}, {1, 1}, {1, 1}},
	         -1,
	         -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto t = Table(c.blocks);
		auto old = t;
		EXPECT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), c.want);
		for (int i = 0; i < 8; ++i) {
			if (i == c.donor) {
				EXPECT_EQ(t[i].resize, -1);
			} else if (c.want == 0 && old[i].balance >= 0) {
				EXPECT_EQ(t[i].resize, 0) << i;
			}
		}
	}
}

/* On the layout of the built-in directory the table's order is not the
 * flash's: moving rd.gz down one block would put it on the boot loader's
 * last block. */
TEST(AdjustPartitionSize, RefusesALayoutOverlappingTheBootLoader)
{
	UPDTSelectTables(1);
	gEraseBlockSize = E;
	std::vector<PATCHINFO> t(gPatchInfo, gPatchInfo + UPDT_MAX_ROWS + 1);
	auto set = [&](int i, uint32_t start, uint32_t size, uint32_t datalen, int need) {
		t[i].start = start;
		t[i].size = size;
		t[i].datalen = datalen;
		t[i].balance = static_cast<int32_t>(size / E - (datalen + E - 1) / E);
		t[i].fneedupdate = need;
	};
	set(0, 0xFFF00000, 0x40000, 0x3A448, 0);
	set(1, 0xFFE00000, 0xD0000, 0xB0000, 1);
	set(2, 0xFFF40000, 0xB0000, 0xB0001, 1);
	set(3, 0xFFED0000, 0x10000, 0x10000, 0);
	set(4, 0xFFEE0000, 0x10000, 0x10000, 0);
	set(5, 0xFFFF0000, 0x10000, 0x600, 0);
	updt::flash::g_flash = {0xFFE00000, 0x100000000};
	EXPECT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 6), -1);
	EXPECT_EQ(t[2].start, 0xFFF30000u);
}

TEST(PatchTable, LookupsIgnoreCaseWithinSixteenBytes)
{
	UPDTSelectTables(0);
	EXPECT_STREQ(SzUPDTGetDeviceByName("ZIMAGE"), "/dev/mtd1");
	EXPECT_STREQ(SzUPDTGetDeviceByName("fis directory"), "/dev/mtd7");
	EXPECT_EQ(SzUPDTGetDeviceByName("zImage2"), nullptr);
	EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
	QELOFISENTRY e[2] = {};
	std::memcpy(e[0].name, "FIS Directory!!!", 16); /* no NUL in the entry */
	std::memcpy(e[1].name, "FIS DIRECTORY", 13);
	EXPECT_EQ(GetIdxByName("FIS Directory", e, 2), 1);
	EXPECT_EQ(GetIdxByName("fis directory!!!", e, 2), 0);
	EXPECT_EQ(UPDTIsReservedPartition("REDBOOT CONFIG"), 1);
	EXPECT_EQ(UPDTIsReservedPartition("RedBoot"), 0);
}

/* In the sandbox: the single-disk layout of the built-in directory. */
void SingleDiskSetUp()
{
	UPDTSelectTables(1);
	ASSERT_NE(getcwd(gszWorkDir, sizeof(gszWorkDir)), nullptr);
}

TEST(DoPatch, OverlapIsRefusedBeforeAnythingChanges)
{
	if (!InSandbox()) {
		Sandbox sb;
		LayOutFlash(sb, "single");
		sb.Write("/volume1/p/zImage", std::string(0xB0000, 'k'));
		sb.Write("/volume1/p/rd.bin", std::string(0xB0001, 'r'));
		std::string before = sb.Read("/dev/mtd0");
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(), HasSubstr("new layout refused: [rd.gz]"));
		for (const auto &line : Journal(sb))
			EXPECT_THAT(line,
			            testing::Not(testing::AnyOf(HasSubstr("MEMERASE"),
			                                        HasSubstr("MEMMODIFYPARTSIZE"))));
		EXPECT_TRUE(sb.Read("/dev/mtd0") == before);
		return;
	}
	ASSERT_EQ(chdir("/volume1/p"), 0);
	SingleDiskSetUp();
	std::vector<QELOFISENTRY> e(6);
	int bytes = 0;
	ASSERT_EQ(QELOMTDGetPartitionInfo("/dev/mtd5", e.data(), 6 * 256, &bytes), 6);
	ASSERT_EQ(UPDTInitPatchInfo(e.data(), 6), 0);
	EXPECT_EQ(UPDTDoPatch(e.data(), 6), -1);
	EXPECT_EQ(UPDTRollBack(e.data(), 6), 0); /* nothing was reached */
}

TEST(RecoverFISDirTable, WritesTheBuiltInImageOrKeepsTheOld)
{
	if (!InSandbox()) {
		Sandbox sb;
		LayOutFlash(sb, "single");
		sb.Write("/sim/flash.faults", "fail mtd5 MEMERASE 1 EIO\nfail mtd5 write 2 EIO\n");
		std::string old = sb.Read("/dev/mtd5");
		old[0] = 'r'; /* differs from the image */
		sb.Write("/dev/mtd5", old);
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(), HasSubstr("QELOMTDErasePartition(/dev/mtd5) fail"));
		EXPECT_THAT(sb.Syslog(), HasSubstr("write(/dev/mtd5) fail"));
		EXPECT_THAT(sb.Syslog(),
		            HasSubstr("the old FIS directory of /dev/mtd5 is written back"));
		/* Locked again after each run: the last request of each is a lock. */
		std::string last;
		int locks = 0;
		for (const auto &line : Journal(sb)) {
			if (line.find(" ioctl mtd5 ") != std::string::npos)
				last = line;
			locks += line.find("MEMLOCK 0x0 0x10000 = 0") != std::string::npos;
		}
		EXPECT_THAT(last, HasSubstr("MEMLOCK 0x0 0x10000 = 0"));
		EXPECT_EQ(locks, 3);
		return;
	}
	SingleDiskSetUp();
	/* An independent serialisation of the six built-in entries. */
	std::string image = FisBytes("RedBoot", 0xFFF00000, 0x40000, 0x3A448) +
	                    FisBytes("zImage", 0xFFE00000, 0xD0000, 0xC5EDA) +
	                    FisBytes("rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C) +
	                    FisBytes("vendor", 0xFFED0000, 0x10000, 0x10000) +
	                    FisBytes("RedBoot Config", 0xFFEE0000, 0x10000, 0x10000) +
	                    FisBytes("FIS Directory", 0xFFFF0000, 0x10000, 0x600);
	std::string old = ReadFile("/dev/mtd5");
	/* The image's erase fails: the old directory goes back. */
	EXPECT_EQ(RecoverFISDirTable_K4ZPlus_V284(), -1);
	EXPECT_TRUE(ReadFile("/dev/mtd5") == old);
	/* The image's write fails: the old directory goes back again. */
	EXPECT_EQ(RecoverFISDirTable_K4ZPlus_V284(), -1);
	EXPECT_TRUE(ReadFile("/dev/mtd5") == old);
	EXPECT_EQ(RecoverFISDirTable_K4ZPlus_V284(), 0);
	std::string now = ReadFile("/dev/mtd5");
	EXPECT_TRUE(now.substr(0, 1536) == image);
	EXPECT_EQ(now.substr(1536), std::string(0x10000 - 1536, '\xFF'));
}

/* Every managed partition but the boot loader's settings and the FIS
 * directory is locked or unlocked; the first failure stops the walk. */
TEST(LockAll, SkipsTheLoaderSettingsAndTheDirectory)
{
	if (!InSandbox()) {
		Sandbox sb;
		LayOutFlash(sb);
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(),
		            HasSubstr("UPDTLockAll: QELOMTDUnlockPartition(/dev/mtd2) fail"));
		return;
	}
	/* The devices whose first block lies in a locked range, as "0123...". */
	auto locked = [] {
		std::vector<std::pair<unsigned long long, unsigned long long>> ranges, devices;
		std::istringstream state(ReadFile("/sim/flash"));
		unsigned long long a, b;
		int n;
		for (std::string line; std::getline(state, line);) {
			if (sscanf(line.c_str(), "lock %llx %llx", &a, &b) == 2)
				ranges.emplace_back(a, a + b);
			else if (sscanf(line.c_str(), "device %d %llx", &n, &a) == 2)
				devices.emplace_back(n, a);
		}
		std::string out;
		for (auto [dev, start] : devices)
			for (auto [lo, hi] : ranges)
				if (start >= lo && start < hi)
					out += std::to_string(dev);
		std::sort(out.begin(), out.end());
		return out;
	};
	UPDTSelectTables(0);
	ASSERT_EQ(UPDTLockAllPartitions(), 0);
	EXPECT_EQ(locked(), "01234567");

	WriteFile("/sim/flash.faults", "fail mtd2 MEMUNLOCK 1 EIO\n");
	EXPECT_EQ(UPDTUnlockAllPartitions(), -1);
	/* mtd0 and mtd1 were unlocked before the failure, nothing after it. */
	EXPECT_EQ(locked(), "234567");
	ASSERT_EQ(unlink("/sim/flash.faults"), 0);
	EXPECT_EQ(UPDTLockAll(0), 0);
	/* The boot loader's settings and the FIS directory are never touched. */
	EXPECT_EQ(locked(), "67");
}

} // namespace

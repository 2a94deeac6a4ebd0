/* MTD flash access on the stand-in's emulated flash: the FIS directory
 * reader's modes and bounds, the update record, locks, the whole-flash query. */
#include "qelo/mtd.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <mtd/mtd-user.h>
#include <vector>

#include "support/flash.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::FisBytes;
using qelo::test::InSandbox;
using qelo::test::ParseFis;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;
using testing::HasSubstr;

constexpr char kFis[] = "/dev/mtd7";

/* A FIS device holding the given bytes, erased after them. The files are
 * laid out with the emulation off: as a flash they could not be rewritten. */
void SetDirectory(const std::string &entries, size_t size = 0x10000)
{
	(void) unlink("/sim/flash");
	std::string bytes = entries;
	if (bytes.size() < size)
		bytes += std::string(size - bytes.size(), '\xFF');
	WriteFile(kFis, bytes.substr(0, size));
	WriteFile("/dev/mtd1", std::string(0x20000, 'x'));
	WriteFile("/sim/flash", "erasesize 0x10000\ndevice 7 0xFFFF0000 0x10000\n"
	                        "device 1 0xFFC00000 0x20000\n");
}

std::string ThreeEntries()
{
	return FisBytes("RedBoot", 0xFFF40000, 0xB0000, 0x3A448) +
	       FisBytes("", 0xFFC00000, 0x100000, 5) +
	       FisBytes("0123456789abcdef", 0xFFD00000, 0x10000, 7);
}

TEST(MTDGetPartitionInfo, CountsAndCopiesWithinTheArray)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(), HasSubstr("QELOMTDGetPartitionInfo("));
		EXPECT_THAT(sb.Syslog(), HasSubstr("): not enough memory"));
		EXPECT_THAT(sb.Syslog(), HasSubstr("failed to read from /dev/mtd7(errno = "));
		return;
	}
	SetDirectory(ThreeEntries());
	int bytes = -5;
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, nullptr, 0, &bytes), 3);
	EXPECT_EQ(bytes, 3 * 256);

	std::vector<QELOFISENTRY> e(3);
	bytes = 0;
	ASSERT_EQ(QELOMTDGetPartitionInfo(kFis, e.data(), 3 * 256, &bytes), 3);
	EXPECT_EQ(bytes, 768);
	EXPECT_EQ(std::string(e[0].name, strnlen(e[0].name, 16)), "RedBoot");
	EXPECT_EQ(e[0].flash_base, 0xFFF40000u);
	EXPECT_EQ(e[0].mem_base, 0xFFF40000u);
	EXPECT_EQ(e[0].size, 0xB0000u);
	EXPECT_EQ(e[0].data_length, 0x3A448u);
	EXPECT_EQ(e[1].name[0], '\0'); /* an empty name is an entry too */
	EXPECT_EQ(std::string(e[2].name, 16), "0123456789abcdef");

	/* One byte short: the third entry does not fit; the count stays. */
	std::vector<QELOFISENTRY> f(3);
	bytes = 99;
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, f.data(), 3 * 256 - 1, &bytes), -1);
	EXPECT_EQ(bytes, 99);
	EXPECT_EQ(f[1].size, 0x100000u);

	/* Parameter errors, a null array with a size among them. */
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, nullptr, 256, &bytes), -1);
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, f.data(), 0, &bytes), -1);
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, f.data(), 256, nullptr), -1);

	/* Erased at once: no entries, in both modes. */
	SetDirectory("");
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, nullptr, 0, &bytes), 0);
	EXPECT_EQ(bytes, 0);
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, f.data(), 256, &bytes), 0);

	/* A device that ends before the end entry fails, counting or not. */
	SetDirectory(ThreeEntries(), 3 * 256);
	EXPECT_EQ(QELOMTDGetPartitionInfo(kFis, nullptr, 0, &bytes), -1);
	EXPECT_EQ(QELOMTDGetPartitionInfo("/dev/mtd9", nullptr, 0, &bytes), -1);
}

TEST(MTDModifyFISEntry, SendsFifteenNameBytesAndLittleEndianWords)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		/* The driver's view of the record (the stand-in reads it byte by byte). */
		EXPECT_THAT(sb.Read("/sim/flash.journal"),
		            HasSubstr("MEMMODIFYFISENTRY \"0123456789abcde\" 0xFFD10000 0x20000 "
		                      "0x1234 = 0"));
		auto fis = ParseFis(sb.Read(kFis));
		EXPECT_EQ(fis[0].base, 0xFFF00000u);
		EXPECT_EQ(fis[0].size, 0x40000u);
		EXPECT_EQ(fis[0].datalen, 0x3A000u);
		EXPECT_EQ(fis[0].mem_base, 0xFFF40000u); /* carried as it was */
		return;
	}
	SetDirectory(ThreeEntries());
	QELOFISUPDATE u{};
	std::memcpy(u.name, "REDBOOT", 7);
	u.flash_base = 0xFFF00000;
	u.size = 0x40000;
	u.data_length = 0x3A000;
	EXPECT_EQ(QELOMTDModifyFISEntry(kFis, &u), 0);
	/* A full 16-byte name: the driver gets its first 15. */
	QELOFISUPDATE v{};
	std::memcpy(v.name, "0123456789abcdef", 16);
	v.flash_base = 0xFFD10000;
	v.size = 0x20000;
	v.data_length = 0x1234;
	EXPECT_EQ(QELOMTDModifyFISEntry(kFis, &v), -1); /* no entry of that name */
	std::memcpy(v.name, "0123456789abcde", 16);
	SetDirectory(ThreeEntries().substr(0, 512) + FisBytes("0123456789abcde", 0, 0x10000, 0));
	u.size = 0x40000;
	EXPECT_EQ(QELOMTDModifyFISEntry(kFis, &v), 0);
	EXPECT_EQ(QELOMTDModifyFISEntry(kFis, &u), 0);
	EXPECT_EQ(QELOMTDModifyFISEntry(kFis, nullptr), -1);
}

TEST(MTDLock, OnlyFlagOneLocksAndEraseHonoursIt)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(),
		            HasSubstr("Could not erase MTD device: /dev/mtd1, errno = 5"));
		/* The geometry failure names the lock function and a line of its
		 * own source. */
		std::string src = ReadFile(QELO_SOURCE_DIR "/sdk/mtd/mtd_i_lock.cpp");
		size_t at = src.find("InfoForRequest(__func__, __LINE__");
		ASSERT_NE(at, std::string::npos);
		int line = 1 + int(std::count(src.begin(), src.begin() + long(at), '\n'));
		EXPECT_THAT(sb.Syslog(),
		            HasSubstr("QELOMTDILock(" + std::to_string(line) +
		                      "): Could not get MTD device info for /dev/mtd1, errno = 5"));
		return;
	}
	SetDirectory("");
	ASSERT_EQ(QELOMTDLockPartition("/dev/mtd1"), 0);
	EXPECT_EQ(QELOMTDErasePartition("/dev/mtd1"), -1);
	for (int flag : {2, -1}) {
		ASSERT_EQ(QELOMTDLockPartition("/dev/mtd1"), 0);
		EXPECT_EQ(QELOMTDILock("/dev/mtd1", flag), 0);
		EXPECT_EQ(QELOMTDErasePartition("/dev/mtd1"), 0) << flag;
	}
	EXPECT_TRUE(ReadFile("/dev/mtd1") == std::string(0x20000, '\xFF'));

	/* The whole caller's buffer is cleared, then the first 32 bytes filled. */
	unsigned char buf[48];
	std::memset(buf, 0xAB, sizeof(buf));
	ASSERT_EQ(QELOMTDGetDeviceInfo("/dev/mtd1", buf, sizeof(buf)), 0);
	mtd_info_user info;
	std::memcpy(&info, buf, sizeof(info));
	EXPECT_EQ(info.size, 0x20000u);
	EXPECT_EQ(info.erasesize, 0x10000u);
	EXPECT_EQ(buf[40], 0);
	EXPECT_EQ(QELOMTDGetDeviceInfo("/dev/mtd1", buf, 31), -1);
	EXPECT_EQ(QELOMTDModifyPartitionSize("/dev/mtd1", 0xFFC00000, 0x30000), 0);
	EXPECT_EQ(ReadFile("/dev/mtd1").size(), 0x30000u);
	EXPECT_EQ(QELOMTDModifyPartitionSize("/dev/mtd1", 0xFFC00000, 0x30001), -1);

	WriteFile("/sim/flash.faults", "fail mtd1 MEMGETINFO * EIO\n");
	EXPECT_EQ(QELOMTDUnlockPartition("/dev/mtd1"), -1);
	(void) unlink("/sim/flash.faults");
}

TEST(MTDIsMSys, AnswersOneOnlyForTheWholeFlashBit)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		return;
	}
	struct {
		const char *conf;
		int want;
	} cases[] = {{"whole_flash=1\n", 1},
	             {"whole_flash=0\n", 0},
	             {"whole_flash=1\nmsys_query_errno=ENOSYS\n", 0},
	             {"whole_flash=1\nmsys_query_errno=EIO\n", 0}};
	for (const auto &c : cases) {
		WriteFile("/sim/kernel.conf", c.conf);
		EXPECT_EQ(QELOMTDIsMSys(), c.want) << c.conf;
	}
}

} // namespace

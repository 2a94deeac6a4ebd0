/* md arrays and disk partitions. */
#include "qelo/raid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::TempDir;
using qelo::test::WriteFile;

/* A member list from states, built at the head as the reader builds it. */
struct Members {
	QELORAIDDISK disks[8]{};
	QELORAIDDISK *head = nullptr;
	Members(std::initializer_list<int> states)
	{
		int i = 0;
		for (int s : states) {
			disks[i].iState = s;
			disks[i].pNext = head;
			head = &disks[i++];
		}
	}
};

TEST(RaidDecideStatus, Verdicts)
{
	constexpr int S = QELO_RAID_DISK_IN_SYNC, F = QELO_RAID_DISK_FAULTY,
	              E = QELO_RAID_DISK_ERROR, P = QELO_RAID_DISK_SPARE;
	const struct {
		const char *name;
		int level, raid_disks;
		std::initializer_list<int> members;
		int want;
	} cases[] = {
	        {"Raid5Of4ThreeInSync", 5, 4, {S, S, S, F}, QELO_RAID_STATUS_DEGRADED},
	        {"Raid5Of4TwoInSync", 5, 4, {S, S, F, P}, QELO_RAID_STATUS_CRASHED},
	        {"Raid1Of2OneInSync", 1, 2, {S}, QELO_RAID_STATUS_DEGRADED},
	        {"Raid0Of2OneInSync", 0, 2, {S, P}, QELO_RAID_STATUS_CRASHED},
	        {"Raid6Of5TwoMissing", 6, 5, {S, S, S}, QELO_RAID_STATUS_DEGRADED},
	        {"LinearOneMissing", -1, 2, {S}, QELO_RAID_STATUS_CRASHED},
	        {"ErrorMemberCrashesAnyArray", 1, 2, {S, S, E}, QELO_RAID_STATUS_CRASHED},
	        {"FaultyAloneDoesNot", 1, 2, {S, S, F}, QELO_RAID_STATUS_NORMAL},
	        {"MoreInSyncThanDisks", 5, 3, {S, S, S, S}, QELO_RAID_STATUS_NORMAL},
	        {"NoMembers", 1, 2, {}, QELO_RAID_STATUS_CRASHED},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		mdu_array_info_t array{};
		array.level = c.level;
		array.raid_disks = c.raid_disks;
		Members m(c.members);
		int status = 0;
		ASSERT_EQ(QELORaidDecideStatus(&array, m.head, &status), 0);
		EXPECT_EQ(status, c.want);
	}
	int status;
	EXPECT_EQ(QELORaidDecideStatus(nullptr, nullptr, &status), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(RaidDiskCreate, StateFromSysfsFiles)
{
	TempDir dir;
	const struct {
		const char *state, *slot;
		int want;
	} cases[] = {
	        {"in_sync\n", nullptr, QELO_RAID_DISK_IN_SYNC},
	        {"faulty,error\n", nullptr, QELO_RAID_DISK_FAULTY},
	        {"write_error\n", nullptr, QELO_RAID_DISK_ERROR},
	        {"spare\n", "none\n", QELO_RAID_DISK_SPARE_NO_SLOT},
	        {"spare\n", "2\n", QELO_RAID_DISK_SPARE},
	        {"in_sync,spare\n", nullptr, QELO_RAID_DISK_IN_SYNC},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.state);
		std::string member = dir.Path("dev-sdb5");
		std::filesystem::remove_all(member);
		ASSERT_EQ(mkdir(member.c_str(), 0755), 0);
		WriteFile(member + "/state", c.state);
		if (c.slot)
			WriteFile(member + "/slot", c.slot);
		QELORAIDDISK *disk = nullptr;
		ASSERT_EQ(QELORaidDiskCreate(member.c_str(), &disk), 0);
		EXPECT_STREQ(disk->szPath, "/dev/sdb5");
		EXPECT_EQ(disk->iState, c.want);
		EXPECT_EQ(disk->pNext, nullptr);
		QELORaidDiskListFree(disk);
	}
}

TEST(RaidDiskCreate, Failures)
{
	TempDir dir;
	QELORAIDDISK *disk = nullptr;
	std::string member = dir.Path("dev-sda1");
	ASSERT_EQ(mkdir(member.c_str(), 0755), 0);
	EXPECT_EQ(QELORaidDiskCreate(member.c_str(), &disk), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);

	/* A spare whose slot cannot be read is no member either. */
	WriteFile(member + "/state", "spare\n");
	EXPECT_EQ(QELORaidDiskCreate(member.c_str(), &disk), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);

	WriteFile(member + "/state", "");
	EXPECT_EQ(QELORaidDiskCreate(member.c_str(), &disk), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_READ_FAILED);

	EXPECT_EQ(QELORaidDiskCreate(dir.path().c_str(), &disk), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PATH);
	EXPECT_EQ(disk, nullptr);
}

TEST(RaidDiskListPush, PutsAtHeadAndRefusesNull)
{
	QELORAIDDISK a{}, b{};
	QELORAIDDISK *list = nullptr;
	QELORaidDiskListPush(&list, &a);
	QELORaidDiskListPush(&list, &b);
	EXPECT_EQ(list, &b);
	EXPECT_EQ(b.pNext, &a);
	QELORaidDiskListPush(&list, nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(list, &b);
}

TEST(RaidInfoGet, PathOfAnotherFormOpensNothing)
{
	QELORAIDINFO *info = nullptr;
	EXPECT_EQ(QELORaidInfoGet("/dev/hda", &info), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_RAID_INFO);
	EXPECT_EQ(info, nullptr);
	EXPECT_EQ(QELORaidInfoGet(nullptr, &info), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(RaidRequests, RefusedOnAPlainFile)
{
	/* A file is no md device: the kernel refuses every request. */
	TempDir dir;
	WriteFile(dir.Path("f"), "x");
	int fd = open(dir.Path("f").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	mdu_array_info_t array;
	uint64_t size = 1;
	uint32_t rebuild[3];
	EXPECT_EQ(QELORaidIoctlInfo(fd, &array), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(QELORaidIoctlSize(fd, &size), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(size, 0u);
	EXPECT_EQ(QELORaidRebuildStatusGet(fd, rebuild), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	close(fd);
	EXPECT_EQ(QELORaidRebuildStatusGet(-1, rebuild), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

} // namespace

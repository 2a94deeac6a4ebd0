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
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::Sandbox;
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

/* The base appliance's /dev/md0: RAID1 of /dev/sda1 and /dev/sdb1, 2 GiB. */
TEST(RaidInfoGet, ArrayOfTheBaseAppliance)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		return;
	}
	QELORAIDINFO *info = nullptr;
	ASSERT_EQ(QELORaidInfoGet("/dev/md0", &info), 1);
	EXPECT_EQ(info->iMd, 0);
	EXPECT_STREQ(info->szPath, "/dev/md0");
	EXPECT_EQ(info->iLevel, QELO_RAID_LEVEL_1);
	EXPECT_EQ(info->cRaidDisks, 2);
	EXPECT_EQ(info->ullDevSize, 2147483648u);
	EXPECT_EQ(info->ullMemberSize, 2147483648);
	EXPECT_EQ(info->iStatus, QELO_RAID_STATUS_NORMAL);
	EXPECT_EQ(info->iRebuildState, 0);
	/* Sorted members pushed at the head: descending order. */
	ASSERT_NE(info->pDiskList, nullptr);
	EXPECT_STREQ(info->pDiskList->szPath, "/dev/sdb1");
	ASSERT_NE(info->pDiskList->pNext, nullptr);
	EXPECT_STREQ(info->pDiskList->pNext->szPath, "/dev/sda1");
	EXPECT_EQ(info->pDiskList->pNext->pNext, nullptr);
	EXPECT_EQ(info->iFirstDisk, -1);
	QELORaidInfoFree(info);
}

TEST(RaidInfoGet, StatesOfTheStandIn)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/dev/md1", "");
		sb.Write("/dev/md9", "");
		sb.Write("/sim/md1", "level=6\nraid_disks=4\nsize=1\ndev_size=5497558138880\n");
		for (const char *m : {"dev-sdc", "dev-sdd", "dev-sde"})
			sb.Write(std::string("/sys/block/md1/md/") + m + "/state", "in_sync\n");
		qelo::test::RunInside(sb);
		EXPECT_NE(sb.Syslog().find("Failed to ioctl for sync status"), std::string::npos);
		EXPECT_NE(sb.Syslog().find("Not supported RAID level: 4"), std::string::npos)
		        << sb.Syslog();
		return;
	}
	QELORAIDINFO *info = reinterpret_cast<QELORAIDINFO *>(0x1);
	EXPECT_EQ(QELORaidInfoGet("/dev/md9", &info), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_DEVICE);
	EXPECT_EQ(info, reinterpret_cast<QELORAIDINFO *>(0x1));

	/* A stock md driver refuses the sync-status request. */
	info = nullptr;
	EXPECT_EQ(QELORaidInfoGet("/dev/md1", &info), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(info, nullptr);

	const struct {
		const char *sync;
		int state;
		uint32_t b, c;
	} syncs[] = {{"0 7 7", 0, 0, 0}, {"1 5 9", 1, 5, 9}, {"1 0 9", 2, 0, 0}};
	for (const auto &s : syncs) {
		SCOPED_TRACE(s.sync);
		qelo::test::WriteFile("/sim/md1", std::string("level=6\nraid_disks=4\nsize=1\n"
		                                              "dev_size=5497558138880\nsync=") +
		                                          s.sync + "\n");
		ASSERT_EQ(QELORaidInfoGet("/dev/md1", &info), 1);
		EXPECT_EQ(info->iRebuildState, s.state);
		EXPECT_EQ(info->auRebuild[0], s.b);
		EXPECT_EQ(info->auRebuild[1], s.c);
		EXPECT_EQ(info->iLevel, QELO_RAID_LEVEL_6);
		EXPECT_EQ(info->ullDevSize, 5497558138880u);
		EXPECT_EQ(info->iStatus, QELO_RAID_STATUS_DEGRADED);
		/* "/dev/sde" is the first member: "sd" and exactly two letters. */
		EXPECT_EQ(info->iFirstDisk, -1);
		QELORaidInfoFree(info);
	}

	/* Level 4 is not one of ours; without sysfs members the array is crashed. */
	qelo::test::WriteFile("/sim/md1", "level=4\nraid_disks=2\nsync=0 0 0\n");
	std::filesystem::remove_all("/sys/block/md1");
	ASSERT_EQ(QELORaidInfoGet("/dev/md1", &info), 1);
	EXPECT_EQ(info->iLevel, QELO_RAID_LEVEL_UNKNOWN);
	EXPECT_EQ(info->pDiskList, nullptr);
	EXPECT_EQ(info->iStatus, QELO_RAID_STATUS_CRASHED);
	QELORaidInfoFree(info);
}

TEST(RaidInfoGet, FirstDiskIndexOfTwoLetterNames)
{
	if (!InSandbox()) {
		Sandbox sb;
		for (const char *m : {"dev-sdab", "dev-sdca"})
			sb.Write(std::string("/sys/block/md0/md/") + m + "/state", "in_sync\n");
		qelo::test::RunInside(sb);
		return;
	}
	QELORAIDINFO *info = nullptr;
	ASSERT_EQ(QELORaidInfoGet("/dev/md0", &info), 1);
	EXPECT_STREQ(info->pDiskList->szPath, "/dev/sdca");
	EXPECT_EQ(info->iFirstDisk, 2);
	QELORaidInfoFree(info);
}

TEST(RCPartitionConfigs, OneLineListing)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/sim/partitions", "/dev/hda1 63 999 937 83 Linux\n"
		                            "/dev/hda2 1000\t2000  1001 82 Linux swap\n"
		                            "/dev/hda3 2001 3000 1000 83\n"
		                            "/dev/hda4 x 3000 1000 83 Linux\n"
		                            "/dev/hdb1 63 8589934654 8589934592 fd Linux raid\n");
		qelo::test::RunInside(sb);
		EXPECT_FALSE(sb.Exists("/tmp/injected"));
		return;
	}
	const struct {
		int part;
		const char *dev;
		int64_t want;
		uint32_t start, id;
	} cases[] = {
	        {1, "/dev/hda", 937, 63, 0x83}, {1, "hda", 937, 63, 0x83},
	        {2, "hda", 1001, 1000, 0x82},   {1, "/dev/hdb", 8589934592, 63, 0xfd},
	        {3, "hda", -1, 0, 0}, /* the type must be followed by a blank */
	        {4, "hda", -1, 0, 0}, /* not a number */
	        {5, "hda", -1, 0, 0}, /* no such partition: no output */
	        {0, "hda", -1, 0, 0},           {1, "hda; touch /tmp/injected; echo ", -1, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.part) + " " + c.dev);
		uint32_t start = 0xAAAA, id = 0xBBBB;
		EXPECT_EQ(RCPartitionConfigs(c.part, c.dev, &start, &id), c.want);
		EXPECT_EQ(start, c.want < 0 ? 0xAAAAu : c.start);
		EXPECT_EQ(id, c.want < 0 ? 0xBBBBu : c.id);
	}
	uint32_t start, id;
	EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &id), -1);
}

} // namespace

#include "qelo/raid.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_info_get";

struct InfoDeleter {
	void operator()(QELORAIDINFO *p) const { QELORaidInfoFree(p); }
};
using InfoPtr = std::unique_ptr<QELORAIDINFO, InfoDeleter>;

int LevelCode(int md_level)
{
	switch (md_level) {
	case 0:
		return QELO_RAID_LEVEL_0;
	case 1:
		return QELO_RAID_LEVEL_1;
	case 5:
		return QELO_RAID_LEVEL_5;
	case 6:
		return QELO_RAID_LEVEL_6;
	case -1:
		return QELO_RAID_LEVEL_LINEAR;
	default:
		RAID_LOG("Not supported RAID level: %d", md_level);
		return QELO_RAID_LEVEL_UNKNOWN;
	}
}

/* Only a first member named exactly "/dev/sd" and two letters gives an index. */
int FirstDiskIndex(const QELORAIDDISK *list)
{
	if (!list || std::strncmp(list->szPath, "/dev/sd", 7) != 0)
		return -1;
	const char *rest = list->szPath + 7;
	if (std::strlen(rest) != 2 || !std::isalpha(static_cast<unsigned char>(rest[0])) ||
	    !std::isalpha(static_cast<unsigned char>(rest[1])))
		return -1;
	return rest[0] - 'a';
}

/* The requests and the member list into info; -1 on failure, 0 when the
 * kernel does not know the array, 1 when the record is complete. */
int Fill(QELORAIDINFO *info, int fd)
{
	mdu_array_info_t array{};
	if (QELORaidIoctlInfo(fd, &array) != 0) {
		if (SLIBErrGet() == ERR_NO_DEVICE)
			return 0;
		RAID_LOG("Failed to ioctl for raid status, errno=0X%X", SLIBErrGet());
		return -1;
	}
	info->iLevel = LevelCode(array.level);
	info->cRaidDisks = array.raid_disks;
	info->ullMemberSize = static_cast<int64_t>(array.size) * 1024;
	if (QELORaidIoctlSize(fd, &info->ullDevSize) != 0) {
		RAID_LOG("Failed to ioctl for raid size, errno=0X%X", SLIBErrGet());
		return -1;
	}
	QELORAIDDISK *list = nullptr;
	if (QELORaidDiskListGet(info->szPath, &list) != 0) {
		RAID_LOG("Failed to get disk list for /dev/md%d, errno=0X%X", info->iMd,
		         SLIBErrGet());
		return -1;
	}
	info->pDiskList = list;
	info->iFirstDisk = FirstDiskIndex(list);
	uint32_t rebuild[3];
	if (QELORaidRebuildStatusGet(fd, rebuild) != 0)
		return -1;
	info->iRebuildState = static_cast<int>(rebuild[0]);
	info->auRebuild[0] = rebuild[1];
	info->auRebuild[1] = rebuild[2];
	if (QELORaidDecideStatus(&array, list, &info->iStatus) != 0) {
		RAID_LOG("Failed to decide raid status for /dev/md%d, errno=0X%X", info->iMd,
		         SLIBErrGet());
		return -1;
	}
	return 1;
}
} // namespace

int QELORaidInfoGet(const char *szPath, QELORAIDINFO **ppInfo) noexcept
{
	if (!szPath || !ppInfo)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int md = qelo::RAIDIParseMdPath(szPath);
	if (md < 0)
		return -1;
	InfoPtr info{static_cast<QELORAIDINFO *>(std::calloc(1, sizeof(QELORAIDINFO)))};
	if (!info) {
		RAID_LOG("Failed to calloc, errno=%m");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	info->iMd = md;
	info->iFirstDisk = -1;
	std::snprintf(info->szPath, sizeof(info->szPath), "%s", szPath);
	slib::UniqueFd fd{open(info->szPath, O_RDONLY | O_CLOEXEC)};
	if (!fd) {
		RAID_LOG("Failed to open %s, errno=%m", info->szPath);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	int rc = Fill(info.get(), fd.get());
	if (rc == 1)
		*ppInfo = info.release();
	return rc;
}

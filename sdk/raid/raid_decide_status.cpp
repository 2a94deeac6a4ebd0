#include "qelo/raid.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "raid_decide_status";

/* Members an array of this md level can lose and still serve its data. */
int ToleratedLosses(const mdu_array_info_t &array)
{
	switch (array.level) {
	case 1:
		return array.raid_disks - 1;
	case 5:
		return 1;
	case 6:
		return 2;
	default: /* linear, RAID0 and levels this system does not run */
		return 0;
	}
}
} // namespace

int QELORaidDecideStatus(const mdu_array_info_t *pArray, const QELORAIDDISK *pList,
                         int *piStatus) noexcept
{
	if (!pArray || !piStatus)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int members = 0, in_sync = 0, in_error = 0;
	for (const QELORAIDDISK *disk = pList; disk; disk = disk->pNext) {
		members++;
		if (disk->iState == QELO_RAID_DISK_IN_SYNC)
			in_sync++;
		else if (disk->iState == QELO_RAID_DISK_ERROR)
			in_error++;
	}
	int missing = pArray->raid_disks - in_sync;
	if (members == 0 || in_error > 0)
		*piStatus = QELO_RAID_STATUS_CRASHED;
	else if (missing <= 0)
		*piStatus = QELO_RAID_STATUS_NORMAL;
	else if (missing > ToleratedLosses(*pArray))
		*piStatus = QELO_RAID_STATUS_CRASHED;
	else
		*piStatus = QELO_RAID_STATUS_DEGRADED;
	return 0;
}

#include "updt/analysis.h"

#include <syslog.h>

#include "qelo/conf.h"
#include "analysis_internal.h"
#include "qelo/raid.h"
#include "slib/err.h"

namespace
{

constexpr int64_t kMarginKiB = 10240;
/* The size the first partition of a resizable old layout grows to. */
constexpr int64_t kResizedSectors = 722862;

/* Room of the system partition in KiB, or -1 when it cannot be read. Kept
 * in 64 bits: a device of 4 TiB or more must not wrap into a small one. */
int64_t RoomKiB()
{
	if (QELOConfSupportRaid() == 1) {
		QELORAIDINFO *info = nullptr;
		int rc = QELORaidInfoGet("/dev/md0", &info);
		if (rc != 1) {
			syslog(LOG_ERR, "%s:%d Failed to get RAID info, err=%d, errno=0x%X",
			       __FILE_NAME__, __LINE__, rc, SLIBErrGet());
			return -1;
		}
		int64_t room = static_cast<int64_t>(info->ullDevSize >> 10);
		QELORaidInfoFree(info);
		return room;
	}
	uint32_t start = 0, id = 0;
	int64_t sectors = RCPartitionConfigs(1, updt::kSystemDisk, &start, &id);
	if (sectors < 0) {
		syslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda1) failed", __FILE_NAME__,
		       __LINE__);
		return -1;
	}
	if (UPDTIsSysPartitionResizable(sectors) == 1)
		sectors = kResizedSectors;
	return sectors / 2; /* 512-byte sectors */
}

} // namespace

int UPDTIsSysPartitionSufficient(int64_t llNeedKiB) noexcept
{
	int64_t room = RoomKiB();
	if (room < 0)
		return 0;
	int64_t sum;
	if (__builtin_add_overflow(llNeedKiB, kMarginKiB, &sum) || sum > room) {
		syslog(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)",
		       __FILE_NAME__, __LINE__, static_cast<unsigned long>(room),
		       static_cast<long long>(sum));
		return 0;
	}
	return 1;
}

#include "updt/analysis.h"

#include <syslog.h>

#include "analysis_internal.h"
#include "qelo/raid.h"

namespace
{
/* The old layouts whose first partition may take the room up to the third:
 * their third partition starts after this sector. */
constexpr uint32_t kLastFixedStart = 1333331;
constexpr int64_t kOldFirstSizes[] = {273042, 530082};
} // namespace

int UPDTIsSysPartitionResizable(int64_t llFirstSectors) noexcept
{
	uint32_t start = 0, id = 0;
	if (RCPartitionConfigs(3, updt::kSystemDisk, &start, &id) < 0) {
		syslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda3) failed", __FILE_NAME__,
		       __LINE__);
		return 0;
	}
	if (start <= kLastFixedStart) {
		syslog(LOG_ERR, "%s:%d System Partition is not resizeable. (%lu)", __FILE_NAME__,
		       __LINE__, static_cast<unsigned long>(start));
		return 0;
	}
	for (int64_t size : kOldFirstSizes) {
		if (llFirstSectors == size)
			return 1;
	}
	return 0;
}

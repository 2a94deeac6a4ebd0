#include "qelo/raid.h"

#include <cerrno>
#include <sys/ioctl.h>

#include "slibi/fail.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_rebuild_status_get";
}

int QELORaidRebuildStatusGet(int fd, uint32_t auRebuild[3]) noexcept
{
	if (fd < 0 || !auRebuild)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The words are the driver's own; only "active" and "b" are judged here. */
	uint32_t answer[3] = {0, 0, 0};
	if (ioctl(fd, QELO_MD_SYNC_STATUS, answer) != 0) {
		if (errno == ENODEV)
			return SLIB_FAIL(ERR_NO_DEVICE);
		RAID_LOG("Failed to ioctl for sync status, errno=%m");
		return SLIB_FAIL(ERR_SYSTEM);
	}
	auRebuild[0] = auRebuild[1] = auRebuild[2] = 0;
	if (answer[0] == 0)
		return 0;
	if (answer[1] == 0) {
		auRebuild[0] = 2;
		return 0;
	}
	auRebuild[0] = 1;
	auRebuild[1] = answer[1];
	auRebuild[2] = answer[2];
	return 0;
}

#include "qelo/raid.h"

#include <cerrno>
#include <stddef.h> /* BLKGETSIZE64 names size_t unqualified */
#include <sys/ioctl.h>
#include <linux/fs.h>

#include "slibi/fail.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_ioctl_size";
}

int QELORaidIoctlSize(int fd, uint64_t *pullSize) noexcept
{
	if (fd < 0 || !pullSize)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*pullSize = 0;
	if (ioctl(fd, BLKGETSIZE64, pullSize) == 0)
		return 0;
	if (errno == ENODEV)
		return SLIB_FAIL(ERR_NO_DEVICE);
	RAID_LOG("BLKGETSIZE64 failed: %m");
	return SLIB_FAIL(ERR_SYSTEM);
}

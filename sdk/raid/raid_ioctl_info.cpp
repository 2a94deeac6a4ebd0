#include "qelo/raid.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <linux/major.h>

#include "slibi/fail.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_ioctl_info";
}

int QELORaidIoctlInfo(int fd, mdu_array_info_t *pArray) noexcept
{
	if (fd < 0 || !pArray)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (ioctl(fd, GET_ARRAY_INFO, pArray) == 0)
		return 0;
	if (errno == ENODEV)
		return SLIB_FAIL(ERR_NO_DEVICE);
	RAID_LOG("Failed to ioctl for raid status, errno=%m");
	return SLIB_FAIL(ERR_SYSTEM);
}

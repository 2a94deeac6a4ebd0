/* The number of an md device from its path. */
#include "raid_internal.h"

#include <cstdio>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "raid_internal";
}

namespace qelo
{

int RAIDIParseMdPath(const char *szPath) noexcept
{
	int md = -1;
	if (std::sscanf(szPath, "/dev/md%d", &md) != 1 || md < 0) {
		RAID_LOG("invalide path %s, errno=%m", szPath);
		return SLIB_FAIL(ERR_RAID_INFO);
	}
	return md;
}

} // namespace qelo

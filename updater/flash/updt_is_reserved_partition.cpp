/* The partitions that the re-lay never takes from or moves. */
#include "updt/flash.h"

#include "flash_internal.h"

using namespace updt::flash;

int UPDTIsReservedPartition(const char *szPart) noexcept
{
	if (!szPart)
		return 0;
	for (const char *reserved : {"qelocfg", "vendor", "RedBoot Config", "FIS Directory"})
		if (NameEquals(szPart, reserved))
			return 1;
	return 0;
}

#include "updt/driver.h"

int UPDTUnlockAllPartitions(void) noexcept
{
	return UPDTLockAll(0);
}

#include "updt/driver.h"

int UPDTLockAllPartitions(void) noexcept
{
	return UPDTLockAll(1);
}

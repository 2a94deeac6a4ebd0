/* Locking a whole partition. */
#include "qelo/mtd.h"

int QELOMTDLockPartition(const char *szDev) noexcept
{
	return QELOMTDILock(szDev, 1);
}

/* Unlocking a whole partition. */
#include "qelo/mtd.h"

int QELOMTDUnlockPartition(const char *szDev) noexcept
{
	return QELOMTDILock(szDev, 0);
}

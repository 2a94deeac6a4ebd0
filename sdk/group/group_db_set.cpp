/* Creating or replacing one group in the store. */
#include "qelo/group.h"

#include "group_internal.h"

int QELOGroupDBSet(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey, PQELOGROUP pGroup) noexcept
{
	return GroupDBSetInternal(pDb, szOldKey, cbOldKey, pGroup, 0);
}

/* Creating, updating and renaming a group. */
#include "qelo/group.h"

#include "group_internal.h"

int QELOGroupSet(const char *szOldName, PQELOGROUP pGroup) noexcept
{
	return GroupSetInternal(szOldName, pGroup, 0);
}

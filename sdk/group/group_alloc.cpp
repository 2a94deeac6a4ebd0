/* A new group record from a group line. */
#include "qelo/group.h"

PQELOGROUP QELOGroupAlloc(const char *szLine) noexcept
{
	PQELOGROUP group = nullptr;
	if (QELOGroupDBUnpack(szLine, &group) != 0) {
		QELOGroupFree(group);
		return nullptr;
	}
	return group;
}

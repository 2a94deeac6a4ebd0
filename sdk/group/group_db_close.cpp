#include "qelo/group.h"

#include <cstdlib>

#include "group_internal.h"

void QELOGroupDBClose(PQELOGROUPDB pDb) noexcept
{
	if (!pDb)
		return;
	qelo::GroupCacheRef r(pDb);
	(void) qelo::CacheClose(qelo::kGroupCache, r.ref);
	qelo::CacheRemovedFree(&pDb->pRemoved);
	std::free(pDb);
}

#include "qelo/user.h"

#include <cstdlib>

#include "user_internal.h"

void QELOUserDBClose(PQELOUSERDB pDb) noexcept
{
	if (!pDb)
		return;
	qelo::UserCacheRef r(pDb);
	(void) qelo::CacheClose(qelo::kUserCache, r.ref);
	qelo::CacheRemovedFree(&pDb->pRemoved);
	std::free(pDb);
}

/* Opening the live user store, checked. */
#include "qelo/user.h"

#include "store/tree_cache.h"

PQELOUSERDB QELOUserDBOpen(void) noexcept
{
	return qelo::CacheOpenChecked(QELOUserDBOpenFile, QELO_USER_DB_PREFIX,
	                              QELOUserDBCheckAndRebuild, QELOUserDBClose);
}

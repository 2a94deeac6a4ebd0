/* Opening the live share store, checked. */
#include "qelo/share.h"

#include "store/tree_cache.h"

PQELOSHAREDB QELOShareDBOpen(void) noexcept
{
	return qelo::CacheOpenChecked(QELOShareDBOpenFile, QELO_SHARE_DB_FILE,
	                              QELOShareDBCheckAndRebuild, QELOShareDBClose);
}

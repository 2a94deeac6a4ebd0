/* Opening the live group store, checked. */
#include "qelo/group.h"

#include "store/tree_cache.h"

PQELOGROUPDB QELOGroupDBOpen(void) noexcept
{
	return qelo::CacheOpenChecked(QELOGroupDBOpenFile, QELO_GROUP_DB_PREFIX,
	                              QELOGroupDBCheckAndRebuild, QELOGroupDBClose);
}

/* Rebuilding the live group store. */
#include "qelo/group.h"

#include "group_internal.h"

int QELOGroupDBRebuild(void) noexcept
{
	return qelo::CacheRebuild(qelo::kGroupCache);
}

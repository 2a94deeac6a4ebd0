/* Rebuilding the live user store. */
#include "qelo/user.h"

#include "user_internal.h"

int QELOUserDBRebuild(void) noexcept
{
	return qelo::CacheRebuild(qelo::kUserCache);
}

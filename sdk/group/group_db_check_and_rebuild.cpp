/* Bringing the live group store up to date. */
#include "qelo/group.h"

#include "slibi/fail.h"
#include "group_internal.h"

namespace
{
constexpr char kSrc[] = "group_db_check_and_rebuild";
} // namespace

int QELOGroupDBCheckAndRebuild(PQELOGROUPDB *ppDb) noexcept
{
	if (!ppDb || !*ppDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::GroupCacheRef r(*ppDb);
	return qelo::CacheCheck(qelo::kGroupCache, r.ref);
}

/* Bringing the live share store up to date. */
#include "qelo/share.h"

#include "slibi/fail.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_check_and_rebuild";
} // namespace

int QELOShareDBCheckAndRebuild(PQELOSHAREDB *ppDb) noexcept
{
	if (!ppDb || !*ppDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ShareCacheRef r(*ppDb);
	return qelo::CacheCheck(qelo::kShareCache, r.ref);
}

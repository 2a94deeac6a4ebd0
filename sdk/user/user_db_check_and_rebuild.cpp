/* Bringing the live user store up to date. */
#include "qelo/user.h"

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_check_and_rebuild";
} // namespace

int QELOUserDBCheckAndRebuild(PQELOUSERDB *ppDb) noexcept
{
	if (!ppDb || !*ppDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::UserCacheRef r(*ppDb);
	return qelo::CacheCheck(qelo::kUserCache, r.ref);
}

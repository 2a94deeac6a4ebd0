/* Stamping and sealing the user store. */
#include "user_internal.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "user_db_conf_sync_time_set";
} // namespace

int UserDbConfSyncTimeSet(PQELOUSERDB pDb) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::UserCacheRef r(pDb);
	return qelo::CacheSeal(qelo::kUserCache, r.ref, nullptr);
}

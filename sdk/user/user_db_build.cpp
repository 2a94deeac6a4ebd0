/* Filling the user store from the account files. */
#include "qelo/user.h"

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_build";
} // namespace

int QELOUserDBBuild(PQELOUSERDB pDb) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::UserCacheRef r(pDb);
	for (PQELOBDB *slot : r.slot) {
		if (!*slot)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	PQELOBDB trees[5];
	for (int i = 0; i < 5; i++)
		trees[i] = *r.slot[i];
	if (qelo::USERIBuildTrees(trees) != 0)
		return -1;
	if (UserDbConfSyncTimeSet(pDb) != 0) {
		QELO_LOG(LOG_ERR, "UserDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

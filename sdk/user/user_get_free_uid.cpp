#include "qelo/user.h"

#include <cstdio>
#include <cstring>

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_get_free_uid";

} // namespace

int QELOUserGetFreeUid(PQELOUSERDB pDb) noexcept
{
	if (!pDb || !pDb->pPWDUID)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int last = 0;
	if (qelo::CacheWordGet(pDb->pPWDUID, qelo::kUserCurrentUidKey, &last) != 0) {
		if (SLIBErrGet() != ERR_NOT_FOUND)
			return SLIB_FAIL(ERR_DB_GET_FAILED);
		if (qelo::CacheHighestKey(pDb->pPWDUID, &last) != 0)
			return -1;
	}
	const int first = last >= QELO_USER_UID_MIN && last < QELO_USER_UID_MAX ? last + 1
	                                                                        : QELO_USER_UID_MIN;
	return qelo::CacheFreeId(pDb->pPWDUID, first, QELO_USER_UID_MIN, QELO_USER_UID_MAX,
	                         ERR_NO_FREE_UID);
}

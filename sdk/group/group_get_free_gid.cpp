#include "qelo/group.h"

#include "slibi/fail.h"
#include "group_internal.h"

namespace
{
constexpr char kSrc[] = "group_get_free_gid";
} // namespace

int QELOGroupGetFreeGid(PQELOGROUPDB pDb) noexcept
{
	if (!pDb || !pDb->pGRPGID)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int last = 0;
	if (qelo::CacheWordGet(pDb->pGRPGID, qelo::kGroupCurrentGidKey, &last) != 0) {
		if (SLIBErrGet() != ERR_NOT_FOUND)
			return SLIB_FAIL(ERR_DB_GET_FAILED);
		if (qelo::CacheHighestKey(pDb->pGRPGID, &last) != 0)
			return -1;
	}
	int first = last >= QELO_GROUP_GID_MIN && last < QELO_GROUP_GID_MAX ? last + 1
	                                                                    : QELO_GROUP_GID_MIN;
	return qelo::CacheFreeId(pDb->pGRPGID, first, QELO_GROUP_GID_MIN, QELO_GROUP_GID_MAX,
	                         ERR_NO_FREE_GID);
}

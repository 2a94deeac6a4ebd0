/* Finding an unused user id. */
#include "qelo/user.h"

#include <cstdio>
#include <cstring>

#include "core/internal/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_get_free_uid";

/* The last id handed out: the counter, else the highest id stored. */
int LastUid(PQELOBDB uid_tree, int *last)
{
	if (qelo::USERICurrentUidGet(uid_tree, last) == 0)
		return 0;
	if (SLIBErrGet() != ERR_NOT_FOUND)
		return SLIB_FAIL(ERR_DB_GET_FAILED);
	if (QELOBDbCursorSetType(uid_tree, BDB_CURSOR_LAST) != 0)
		return -1;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = QELOBDbCursorGet(uid_tree, 1, &key, &cb_key, &data, &cb_data);
	if (rc == 0)
		std::sscanf(std::string(static_cast<char *>(key), cb_key).c_str(), "%d", last);
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

} // namespace

int QELOUserGetFreeUid(PQELOUSERDB pDb) noexcept
{
	if (!pDb || !pDb->pPWDUID)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int last = 0;
	if (LastUid(pDb->pPWDUID, &last) != 0)
		return -1;
	const int first = last >= QELO_USER_UID_MIN && last < QELO_USER_UID_MAX ? last + 1
	                                                                        : QELO_USER_UID_MIN;
	void *data = nullptr;
	uint32_t cb = 0;
	int uid = first;
	do {
		char key[16];
		std::snprintf(key, sizeof key, "%06d", uid);
		if (QELOBDbGet(pDb->pPWDUID, key, std::strlen(key) + 1, &data, &cb) != 0) {
			QELOBDbBufFree(data);
			/* Only an id known to be unused is free: a failed look-up
			 * may hide one in use. */
			return SLIBErrGet() == ERR_NOT_FOUND ? uid : -1;
		}
		uid = uid >= QELO_USER_UID_MAX ? QELO_USER_UID_MIN : uid + 1;
	} while (uid != first);
	QELOBDbBufFree(data);
	return SLIB_FAIL(ERR_NO_FREE_UID);
}

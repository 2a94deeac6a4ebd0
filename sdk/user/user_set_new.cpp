/* Storing a new user for QELOUserSet. */
#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_set_new";

int Store(PQELOUSERDB db, PQELOUSER user)
{
	char key[qelo::kUserKeySize];
	int n = qelo::USERIUpperKey(user->szName, key);
	if (n <= 0) {
		QELO_LOG(LOG_NOTICE, "pUser->szName[%s] is BAD.", user->szName);
		return n < 0 ? -1 : SLIB_FAIL(ERR_USER_RECORD);
	}
	if (QELOUserDBCheckExists(db, key, n, nullptr, 0)) {
		QELO_LOG(LOG_ERR, "pUser->szName[%s] is EXIST.", user->szName);
		return SLIB_FAIL(ERR_USER_EXISTS);
	}
	if (user->gid == -1)
		user->gid = qelo::kUserDefaultGid;
	bool allocated = user->uid == -1;
	if (allocated) {
		int uid = QELOUserGetFreeUid(db);
		if (uid < 0) {
			QELO_LOG(LOG_ERR, "QELOUserGetFreeUid failed. QeloErr=[0x%04X]",
			         SLIBErrGet());
			return -1;
		}
		user->uid = uid;
	}
	if (QELOUserDBSet(db, nullptr, 0, user) != 0)
		return -1;
	if (!allocated)
		return 0;
	/* The user is stored whatever becomes of the counter: a stale one
	 * only makes the next search for a free id start earlier. */
	if (QELOBDbDelete(db->pPWDUID, qelo::kUserCurrentUidKey,
	                  std::strlen(qelo::kUserCurrentUidKey)) != 0 &&
	    SLIBErrGet() != ERR_NOT_FOUND) {
		SLIBErrSet(ERR_DB_DEL_FAILED, kSrc, __LINE__);
		QELO_LOG(LOG_NOTICE, "UserSetNew() failed. qeloerr=0x%04X", SLIBErrGet());
	} else if (qelo::CacheWordSet(db->pPWDUID, qelo::kUserCurrentUidKey, user->uid) != 0) {
		SLIBErrSet(ERR_DB_PUT_FAILED, kSrc, __LINE__);
		QELO_LOG(LOG_NOTICE, "UserSetNew() failed. qeloerr=0x%04X", SLIBErrGet());
	}
	return 0;
}

} // namespace

int UserSetNew(PQELOUSERDB pDb, PQELOUSER pUser) noexcept
{
	if (!pDb || !pUser || !pUser->szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (Store(pDb, pUser) == 0)
		return 0;
	QELO_LOG(LOG_NOTICE, "UserSetNew() failed. qeloerr=0x%04X", SLIBErrGet());
	return -1;
}

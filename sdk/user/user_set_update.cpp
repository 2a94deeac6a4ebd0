/* Updating, and possibly renaming, one stored user for QELOUserSet. */
#include <cstdio>
#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "internal/log.h"
#include "slib/unicode.h"
#include "user_internal.h"
#include "toolkit/paths.h"

namespace
{
constexpr char kSrc[] = "user_set_update";

/* The stored user's uid and whether pUser's password is its crypt text. */
int ReadStored(PQELOUSERDB db, const char *old_key, PQELOUSER user, int *kept)
{
	PQELOUSER stored = nullptr;
	if (QELOUserDBGet(db, old_key, &stored) != 0) {
		QELO_LOG(LOG_ERR, "QELOUserDBGet failed. QeloErr=[0x%04X]", SLIBErrGet());
		return -1;
	}
	if (user->uid == -1)
		user->uid = stored->uid;
	*kept = user->szPasswd && std::strcmp(user->szPasswd, stored->szPasswd) == 0;
	QELOUserFree(stored);
	return 0;
}

int Update(PQELOUSERDB db, const char *old_name, PQELOUSER user, PSLIBSZHASH *map, int *kept,
           char *stored_name)
{
	char new_key[qelo::kUserKeySize];
	int n = qelo::USERIUpperKey(user->szName, new_key);
	if (n <= 0) {
		QELO_LOG(LOG_NOTICE, "pUser->szName[%s] is BAD.", user->szName);
		return n < 0 ? -1 : SLIB_FAIL(ERR_USER_RECORD);
	}
	bool new_stored = QELOUserDBCheckExists(db, new_key, n, nullptr, 0) == 1;
	int cmp = SLIBUnicodeUTF8StrCaseCmp(old_name, user->szName);
	if (cmp == -2)
		return -1;
	if (cmp == 0 && !new_stored) {
		QELO_LOG(LOG_ERR, "szOldName=[%s] is NOT EXIST.", old_name);
		return SLIB_FAIL(ERR_NO_SUCH_USER);
	}
	if (cmp != 0 && new_stored) {
		QELO_LOG(LOG_ERR, "pUser->szName[%s] is EXIST.", user->szName);
		return SLIB_FAIL(ERR_USER_EXISTS);
	}
	char old_key[qelo::kUserKeySize];
	int n_old = qelo::USERIUpperKey(old_name, old_key);
	if (n_old <= 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper [%s] failed.", old_name);
		return n_old < 0 ? -1 : SLIB_FAIL(ERR_USER_RECORD);
	}
	if (SzSLIBSzHashGetValue(*map, old_key)) {
		QELO_LOG(LOG_NOTICE, "Duplicated key:[%s]", old_key);
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	if (!QELOUserDBCheckExists(db, old_key, n_old, stored_name, qelo::kUserKeySize)) {
		QELO_LOG(LOG_ERR, "szOldName=[%s] is NOT EXIST.", old_name);
		return SLIB_FAIL(ERR_NO_SUCH_USER);
	}
	if (user->gid == -1)
		user->gid = qelo::kUserDefaultGid;
	if (ReadStored(db, old_key, user, kept) != 0)
		return -1;

	/* The home folder follows the name, whatever the record says; the
	 * record keeps its own text. */
	char home[524];
	if (std::snprintf(home, sizeof home, "%s/%s", slib::kUserHomeRoot, user->szName) >=
	    static_cast<int>(sizeof home))
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	char *given_home = user->szHomeDir;
	user->szHomeDir = home;
	int rc = QELOUserDBSet(db, old_key, n_old, user);
	user->szHomeDir = given_home;
	if (rc != 0)
		return -1;
	/* Only a user now stored under its new name is renamed elsewhere. The
	 * user stays written when the map cannot take it: the account files
	 * must still follow the store. */
	if (SLIBSzHashSetValue(map, old_key, user->szName) < 0)
		QELO_LOG(LOG_ERR, "HashSetValue failed.");
	return 0;
}

} // namespace

int UserSetUpdate(PQELOUSERDB pDb, const char *szOldName, PQELOUSER pUser, PSLIBSZHASH *ppMap,
                  int *pbPasswdKept, char *szStoredName) noexcept
{
	if (!pDb || !szOldName || !pUser || !pUser->szName || !ppMap || !*ppMap || !pbPasswdKept ||
	    !szStoredName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*pbPasswdKept = 0;
	if (Update(pDb, szOldName, pUser, ppMap, pbPasswdKept, szStoredName) == 0)
		return 0;
	QELO_LOG(LOG_NOTICE, "UserSetUpdate() failed. qeloerr=0x%04X", SLIBErrGet());
	return -1;
}

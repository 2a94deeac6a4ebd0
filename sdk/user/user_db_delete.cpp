#include "qelo/user.h"

#include <cstdio>
#include <cstring>
#include <pwd.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_delete";
} // namespace

int QELOUserDBDelete(PQELOUSERDB pDb, const char *szKey) noexcept
{
	if (!pDb || !szKey)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (std::strchr(szKey, '\\'))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	unsigned limit = QELOUserIsGuestSupport() ? 1025 : 1024;
	std::string line;
	if (qelo::CacheTextGet(pDb->pPWDName, szKey, &line) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_USER) : -1;
	void *buf = nullptr;
	uint32_t cb = 0;
	if (QELOUserDBUnpackPasswd(line.c_str(), &buf, &cb) != 0)
		return -1;
	slib::MallocPtr<void> hold(buf);
	int uid = static_cast<int>(static_cast<const struct passwd *>(buf)->pw_uid);
	if (static_cast<unsigned>(uid) <= limit)
		return SLIB_FAIL(ERR_USER_NOT_DELETABLE);

	qelo::UserCacheRef r(pDb);
	if (qelo::CacheBeginChange(qelo::kUserCache, r.ref) != 0)
		return -1;
	/* Only this user's uid record: another user may share the id. */
	char uid_key[32];
	std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
	if (qelo::CacheDeleteRecord(pDb->pPWDUID, uid_key, szKey) != 0)
		return -1;
	uint32_t cb_key = static_cast<uint32_t>(std::strlen(szKey) + 1);
	for (PQELOBDB tree : {pDb->pPWDName, pDb->pPWDSMB, pDb->pPWDQeloser, pDb->pPWDShadow}) {
		if (QELOBDbDelete(tree, szKey, cb_key) != 0 && SLIBErrGet() != ERR_NOT_FOUND)
			return -1;
	}
	/* Its lines may leave the account files at the next dump. */
	qelo::CacheRemovedSet(&pDb->pRemoved, szKey, true);
	return 0;
}

#include "qelo/user.h"

#include <cstdio>
#include <string>
#include <sys/file.h>

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_get_by_uid";
} // namespace

int QELOUserGetByUid(int uid, PQELOUSER *ppUser) noexcept
{
	if (!ppUser)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char uid_key[16];
	std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
	return qelo::USERIRead(qelo::kUserGetTrees | 1u << qelo::kUserTreeUid, [&](PQELOUSERDB db) {
		std::string key;
		if (qelo::CacheTextGet(db->pPWDUID, uid_key, &key) != 0)
			return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_USER) : -1;
		return QELOUserDBGet(db, key.c_str(), ppUser);
	});
}

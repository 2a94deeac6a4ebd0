#include "qelo/user.h"

#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_get";
} // namespace

int QELOUserGet(const char *szName, PQELOUSER *ppUser) noexcept
{
	if (!szName || !ppUser)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char key[qelo::kUserKeySize];
	if (qelo::USERIUpperKey(szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s", szName);
		return -1;
	}
	return qelo::USERIRead(qelo::kUserGetTrees,
	                       [&](PQELOUSERDB db) { return QELOUserDBGet(db, key, ppUser); });
}

#include "qelo/share.h"

#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_delete";
} // namespace

int QELOShareDBDelete(PQELOSHAREDB pDb, const char *szName) noexcept
{
	if (!pDb || !pDb->pDb || !szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char key[qelo::kShareKeySize];
	if (qelo::SHAREIUpperKey(szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper [%s] failed.", szName);
		return -1;
	}
	/* A key no name can hold is no share. */
	if (key[0] == '#' || key[0] == '\0')
		return SLIB_FAIL(ERR_NOT_FOUND);
	qelo::ShareCacheRef r(pDb);
	if (qelo::CacheBeginChange(qelo::kShareCache, r.ref) != 0)
		return -1;
	return QELOBDbDelete(pDb->pDb, key, static_cast<uint32_t>(std::strlen(key) + 1));
}

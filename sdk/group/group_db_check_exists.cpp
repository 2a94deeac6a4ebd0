/* Whether a group is stored, and its name as stored. */
#include "qelo/group.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "group_internal.h"

namespace
{
constexpr char kSrc[] = "group_db_check_exists";
} // namespace

int QELOGroupDBCheckExists(PQELOGROUPDB pDb, const char *szKey, int cbKey, char *szBuf,
                           int cbBuf) noexcept
{
	if (!pDb || !szKey || cbKey < 0 || (cbBuf != 0 && !szBuf)) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return 0;
	}
	std::string key(szKey, ::strnlen(szKey, static_cast<size_t>(cbKey))), line;
	if (qelo::CacheTextGet(pDb->pGRPName, key.c_str(), &line) != 0) {
		SLIBErrSet(qelo::CacheMissCode(pDb->iCacheErr, ERR_NO_SUCH_GROUP), kSrc, __LINE__);
		return 0;
	}
	if (!szBuf)
		return 1;
	size_t colon = line.find(':');
	size_t n = colon == std::string::npos ? line.size() : colon;
	if (n + 1 > static_cast<size_t>(cbBuf)) {
		if (cbBuf > 0)
			szBuf[0] = '\0';
		SLIBErrSet(ERR_BUFFER_TOO_SMALL, kSrc, __LINE__);
		return 0;
	}
	std::memcpy(szBuf, line.data(), n);
	szBuf[n] = '\0';
	return 1;
}

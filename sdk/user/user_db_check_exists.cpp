/* Whether a user is stored, and its name as stored. */
#include "qelo/user.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_check_exists";
} // namespace

int QELOUserDBCheckExists(PQELOUSERDB pDb, const char *szKey, int cbKey, char *szBuf,
                          int cbBuf) noexcept
{
	if (!pDb || !szKey || cbKey < 0 || (cbBuf != 0 && !szBuf)) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return 0;
	}
	void *data = nullptr;
	uint32_t cb = 0;
	std::string key(szKey, ::strnlen(szKey, static_cast<size_t>(cbKey)));
	if (QELOBDbGet(pDb->pPWDName, key.c_str(), key.size() + 1, &data, &cb) != 0) {
		SLIBErrSet(qelo::CacheMissCode(pDb->iCacheErr, ERR_NO_SUCH_USER), kSrc, __LINE__);
		return 0;
	}
	std::string line(static_cast<char *>(data), ::strnlen(static_cast<char *>(data), cb));
	QELOBDbBufFree(data);
	if (!szBuf)
		return 1;
	size_t colon = line.find(':');
	if (cbBuf > 0)
		szBuf[0] = '\0';
	if (colon == std::string::npos) {
		SLIBErrSet(ERR_BAD_RECORD, kSrc, __LINE__);
		return 0;
	}
	if (colon + 1 > static_cast<size_t>(cbBuf)) {
		SLIBErrSet(ERR_BUFFER_TOO_SMALL, kSrc, __LINE__);
		return 0;
	}
	std::memcpy(szBuf, line.data(), colon);
	szBuf[colon] = '\0';
	return 1;
}

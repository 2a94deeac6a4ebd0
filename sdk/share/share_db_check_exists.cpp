/* Whether a share is stored, and its name as stored. */
#include "qelo/share.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_check_exists";
} // namespace

int QELOShareDBCheckExists(PQELOSHAREDB pDb, const char *szKey, int cbKey, char *szBuf,
                           int cbBuf) noexcept
{
	if (!pDb || !pDb->pDb || !szKey || cbKey < 0 || (cbBuf != 0 && !szBuf) || cbBuf < 0) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return 0;
	}
	std::string key(szKey, ::strnlen(szKey, static_cast<size_t>(cbKey)));
	PQELOSHARE share = nullptr;
	if (key.empty() || key[0] == '#' || qelo::SHAREIGet(pDb->pDb, key.c_str(), &share) != 0) {
		QELOShareFree(share);
		SLIBErrSet(ERR_NO_SUCH_SHARE, kSrc, __LINE__);
		return 0;
	}
	int rc = 1;
	if (szBuf) {
		size_t n = std::strlen(share->szName);
		if (n + 1 > static_cast<size_t>(cbBuf)) {
			if (cbBuf > 0)
				szBuf[0] = '\0';
			SLIBErrSet(ERR_BUFFER_TOO_SMALL, kSrc, __LINE__);
			rc = 0;
		} else {
			std::memcpy(szBuf, share->szName, n + 1);
		}
	}
	QELOShareFree(share);
	return rc;
}

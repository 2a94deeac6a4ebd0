#include "qelo/netbkp.h"

#include <crypt.h>
#include <cstring>
#include <syslog.h>

#include "internal/log.h"

int QELONetBkpCryptPass(const char *szPass, char *szBuf, int cbBuf) noexcept
{
	if (!szPass || !szBuf || cbBuf < 0)
		return -1;
	std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
	/* DES reads the salt's first two characters. */
	const char *hashed = crypt(szPass, "wemb");
	/* crypt() may answer a failure token beginning with '*' instead of NULL. */
	if (!hashed || hashed[0] == '*') {
		slib::SLIBILog(LOG_ERR, "%s(%d): crypt() failed!!", "QELONetBkpCryptPass",
		               __LINE__);
		return -1;
	}
	if (cbBuf > 0)
		std::strncpy(szBuf, hashed, static_cast<size_t>(cbBuf) - 1);
	return 0;
}

#include "qelo/netbkp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#include "internal/log.h"
#include "netbkp_internal.h"
#include "slib/file.h"

namespace
{
constexpr char kSrc[] = "netbkp_get_server_passwd";
}

int QELONetBackupGetServerPasswd(const char *szName, char *szBuf, int cbBuf) noexcept
{
	if (!szName || !szBuf || cbBuf < 0)
		return -1;
	std::string key =
	        qelo::NetBkpSecretKey(std::strcmp(szName, "admin") == 0 ? "root" : szName);
	/* The key starts the line: "bob:" must not find the line of "jimbob". */
	char line[3090];
	if (SLIBFileGetLine(qelo::kRsyncdSecrets, key.c_str(), line, sizeof(line),
	                    qelo::kSecretMatch) < 1) {
		slib::SLIBILog(LOG_ERR, "%s(%d):can not get rsync server password! ", kSrc,
		               __LINE__);
		return -1;
	}
	const char *colon = std::strchr(line, ':');
	if (!colon) {
		slib::SLIBILog(LOG_ERR, "%s(%d): %s format error! ", kSrc, __LINE__,
		               qelo::kRsyncdSecrets);
		return -1;
	}
	if (cbBuf > 0)
		std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", colon + 1);
	return 0;
}

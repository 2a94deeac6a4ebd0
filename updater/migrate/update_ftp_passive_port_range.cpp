/* The FTP passive port range capped at 128 ports, its low end kept. */
#include "updt/migrate.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <syslog.h>

#include "migrate_internal.h"
#include "qelo/conf.h"
#include "slib/file.h"

namespace
{

constexpr char kFunc[] = "UpdateFTPPassivePortRange";

/* A decimal number and nothing else; false for an empty or absent value. */
bool Port(const char *text, long &port)
{
	char *end;
	errno = 0;
	port = std::strtol(text, &end, 10);
	return end != text && *end == '\0' && errno == 0 && port >= 0 && port <= INT_MAX - 127;
}

} // namespace

int UpdateFTPPassivePortRange(void) noexcept
{
	using updt::migrate::kQeloInfo;
	char low_text[128] = {}, high_text[128] = {};
	if (SLIBFileGetKeyValue(kQeloInfo, "ftplowport", low_text, sizeof(low_text), 0) < 0) {
		syslog(LOG_ERR,
		       "%s:%d(%s) SLIBFileGetKeyValue(SZF_QELO_INFO, SZK_FTP_LOW_PORT) fail",
		       __FILE_NAME__, __LINE__, kFunc);
		return -1;
	}
	if (SLIBFileGetKeyValue(kQeloInfo, "ftphighport", high_text, sizeof(high_text), 0) < 0) {
		syslog(LOG_ERR,
		       "%s:%d(%s) SLIBFileGetKeyValue(SZF_QELO_INFO, SZK_FTP_HIGH_PORT) fail",
		       __FILE_NAME__, __LINE__, kFunc);
		return -1;
	}
	/* An absent low end would read as 0 and cut the range to ports 0-127. */
	long low, high;
	if (!Port(low_text, low) || !Port(high_text, high) || high - low + 1 <= 128)
		return 0;
	char text[128];
	std::snprintf(text, sizeof(text), "%ld", low + 127);
	if (QELOINFOSetKeyValue("ftphighport", text) < 0) {
		syslog(LOG_ERR, "%s:%d(%s) QELOINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail",
		       __FILE_NAME__, __LINE__, kFunc, text);
		return -1;
	}
	return 0;
}

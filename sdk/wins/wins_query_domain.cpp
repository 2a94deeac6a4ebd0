#include "qelo/wins.h"

#include <cstring>
#include <strings.h>
#include <sys/file.h>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "slib/hash.h"
#include "slib/lock.h"
#include "internal/log.h"
#include "qelo/share.h"

namespace
{
constexpr char kSrc[] = "wins_query_domain";
/* The source the log lines have always named, which readers of the log
 * look for; failures record this file. */
constexpr char kLogSrc[] = "wins_query1";

int WinsSambaEnabled()
{
	if (ErrSLIBFileLock(lock_qeloinfo | LOCK_SH | LOCK_NB, 10) != 0)
		return 0;
	char run[20];
	int rc = SLIBFileGetKeyValue(qelo::kQeloInfo, "runsamba", run, sizeof(run), 0);
	(void) ErrSLIBFileUnlock(lock_qeloinfo);
	return rc > 0 && strcasecmp(run, "yes") == 0 ? 1 : 0;
}

const char *Required(const SLIBSZHASH *hash, const char *key)
{
	const char *value = SzSLIBSzHashGetValue(hash, key);
	if (!value)
		slib::SLIBILog(LOG_ERR, "%s:%d key [%s] not found or error!!", kLogSrc, __LINE__,
		               key);
	return value;
}

} // namespace

int QELOWinsQueryDomain(char *szBuf, int cbBuf, int *pfIsDomain, int *pfSambaOn) noexcept
{
	if (!szBuf || cbBuf <= 0 || !pfIsDomain)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::HashHolder hash{SLIBSzHashAlloc(1024)};
	if (!hash.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (SLIBFileGetSection(QELO_SHARE_CONF, "global", &hash.p) < 0) {
		slib::SLIBILog(LOG_ERR, "%s:%d SLIBFileGetSection failed [%X]!!", kLogSrc, __LINE__,
		               SLIBErrGet());
		return -1;
	}
	const char *security = Required(hash.p, "security");
	if (!security)
		return -1;
	const char *answer =
	        Required(hash.p, std::strcmp(security, "ads") == 0 ? "realm" : "workgroup");
	if (!answer)
		return -1;
	std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
	std::strncpy(szBuf, answer, static_cast<size_t>(cbBuf) - 1);
	*pfIsDomain = std::strcmp(security, "domain") == 0 || std::strcmp(security, "ads") == 0;
	if (pfSambaOn)
		*pfSambaOn = WinsSambaEnabled();
	return 0;
}

/* Writing the auto-block settings and telling the FTP daemon. */
#include "qelo/autoblock.h"

#include <cstdio>
#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "internal/qeloinfo.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/lock.h"

namespace
{

constexpr char kSrc[] = "autoblock_conf_set";

int SetNumber(PSLIBSZHASH *hash, const char *key, int value)
{
	char text[32];
	std::snprintf(text, sizeof text, "%d", value);
	return SLIBSzHashSetValue(hash, key, text) < 0 ? -1 : 0;
}

} // namespace

int QELOAutoBlockConfSet(const QELOAUTOBLOCKCONF *pConf) noexcept
{
	if (!pConf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::HashHolder set{SLIBSzHashAlloc(512)};
	if (!set.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	QELOAUTOBLOCKCONF old;
	if (QELOAutoBlockConfGet(&old) != 0) {
		QELO_LOG(LOG_ERR,
		         "Fail to get original auto block configuration from /etc/qeloinfo.conf, "
		         "qeloerr=[0x%04X]",
		         SLIBErrGet());
		return -1;
	}
	if ((pConf->attempts != old.attempts &&
	     SetNumber(&set.p, "autoblock_attempts", pConf->attempts) != 0) ||
	    (pConf->attempt_min != old.attempt_min &&
	     SetNumber(&set.p, "autoblock_attempt_min", pConf->attempt_min) != 0) ||
	    (pConf->expriedday != old.expriedday &&
	     SetNumber(&set.p, "autoblock_expriedday", pConf->expriedday) != 0) ||
	    (pConf->notify != old.notify &&
	     SLIBSzHashSetValue(&set.p, "autoblock_notify", pConf->notify ? "yes" : "no") < 0))
		return -1;
	if (ErrSLIBFileLock(lock_qeloinfo | LOCK_EX | LOCK_NB, 5) != 0) {
		QELO_LOG(LOG_ERR, "ErrSLIBFileLock() failed!! file=[%s], qeloerr=[0x%04X]",
		         qelo::kQeloInfo, SLIBErrGet());
		return -1;
	}
	int r = SLIBFileSetKeys(qelo::kQeloInfo, set.p, nullptr, "%s=\"%s\"\n");
	(void) ErrSLIBFileUnlock(lock_qeloinfo);
	if (r < 0) {
		QELO_LOG(LOG_ERR, "SLIBFileSetKeys() failed!! szFile=[%s], qeloerr=[0x%04X]",
		         qelo::kQeloInfo, SLIBErrGet());
		return -1;
	}
	QELOAutoBlockServicesHup();
	return 0;
}

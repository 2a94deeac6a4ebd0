/* Reading the auto-block settings. */
#include "qelo/autoblock.h"

#include <cstdlib>
#include <cstring>
#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "internal/qeloinfo.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slib/lock.h"

namespace
{

constexpr char kSrc[] = "autoblock_conf_get";
constexpr const char *kKeys[] = {"autoblock_attempts", "autoblock_attempt_min",
                                 "autoblock_expriedday", "autoblock_notify"};

int Number(const SLIBSZHASH *hash, const char *key)
{
	const char *v = SzSLIBSzHashGetValue(hash, key);
	return v ? std::atoi(v) : 0;
}

} // namespace

int QELOAutoBlockConfGet(QELOAUTOBLOCKCONF *pConf) noexcept
{
	if (!pConf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ListHolder keys{PslSLIBSzListAlloc(512)};
	qelo::HashHolder values{SLIBSzHashAlloc(512)};
	if (!keys.p || !values.p) {
		QELO_LOG(LOG_ERR, "Out of memory!!");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	for (const char *key : kKeys)
		if (SLIBSzListPush(&keys.p, key) < 0)
			return -1;
	if (ErrSLIBFileLock(lock_qeloinfo | LOCK_SH | LOCK_NB, 5) != 0) {
		QELO_LOG(LOG_ERR, "ErrSLIBFileLock() failed!! file=[%s], qeloerr=[0x%04X]",
		         qelo::kQeloInfo, SLIBErrGet());
		return -1;
	}
	int r = SLIBFileGetKeys(qelo::kQeloInfo, keys.p, &values.p, "=");
	(void) ErrSLIBFileUnlock(lock_qeloinfo);
	if (r < 0) {
		QELO_LOG(LOG_ERR, "SLIBFileGetKeys() failed!! szFile=[%s], qeloerr=[0x%04X]",
		         qelo::kQeloInfo, SLIBErrGet());
		return -1;
	}
	pConf->attempts = Number(values.p, "autoblock_attempts");
	pConf->attempt_min = Number(values.p, "autoblock_attempt_min");
	pConf->expriedday = Number(values.p, "autoblock_expriedday");
	const char *notify = SzSLIBSzHashGetValue(values.p, "autoblock_notify");
	pConf->notify = notify && std::strcmp(notify, "yes") == 0;
	return 0;
}

/* Looking a group up by name. */
#include "qelo/group.h"

#include <string>
#include <sys/file.h>

#include "toolkit/fail.h"
#include "group_internal.h"
#include "internal/lock_hold.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_get";
} // namespace

int QELOGroupGet(const char *szName, PQELOGROUP *ppGroup) noexcept
{
	if (!szName || !ppGroup)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char key[qelo::kGroupKeySize];
	if (qelo::GROUPIUpperKey(szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s.", szName);
		return -1;
	}
	qelo::LockHold hold;
	if (hold.Take(lock_pw | lock_gr | LOCK_SH | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = -1;
	if (PQELOGROUPDB db = QELOGroupDBOpen()) {
		std::string line;
		if (qelo::CacheTextGet(db->pGRPName, key, &line) != 0) {
			if (SLIBErrGet() == ERR_NOT_FOUND)
				SLIBErrSet(ERR_NO_SUCH_GROUP, kSrc, __LINE__);
		} else if (QELOGroupDBUnpack(line.c_str(), ppGroup) != 0) {
			QELO_LOG(LOG_ERR, "QELOGroupDBUnpack failed. qeloerr=0x%04X", SLIBErrGet());
		} else {
			rc = 0;
		}
		QELOGroupDBClose(db);
	} else {
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
	}
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

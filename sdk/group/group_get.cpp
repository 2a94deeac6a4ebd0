#include "qelo/group.h"

#include <string>
#include <sys/file.h>

#include "slibi/fail.h"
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
	auto lookup = [&](PQELOBDB name_tree, int kept) {
		std::string line;
		if (qelo::CacheTextGet(name_tree, key, &line) != 0)
			return SLIB_FAIL(qelo::CacheMissCode(kept, ERR_NO_SUCH_GROUP));
		if (QELOGroupDBUnpack(line.c_str(), ppGroup) != 0) {
			QELO_LOG(LOG_ERR, "QELOGroupDBUnpack failed. qeloerr=0x%04X", SLIBErrGet());
			return -1;
		}
		return 0;
	};
	/* The name tree is the store's marker: a view of it alone suffices. */
	int rc = -1;
	if (qelo::CacheView(
	            qelo::kGroupCache, 1u,
	            [&](PQELOBDB const *trees) { return lookup(trees[0], 0); }, &rc) != 0) {
		if (PQELOGROUPDB db = QELOGroupDBOpen()) {
			rc = lookup(db->pGRPName, db->iCacheErr);
			QELOGroupDBClose(db);
		} else {
			SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		}
	}
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

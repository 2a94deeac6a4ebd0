/* Deleting every record of a key. */
#include "qelo/bdb.h"

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_delete";
} // namespace

int QELOBDbDelete(PQELOBDB pDb, const void *pKey, uint32_t cbKey) noexcept
{
	if (!pDb || !pDb->pBtree || !pKey || cbKey == 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	DB *db = pDb->pBtree;
	DBT key{};
	(void) QELOBDbDBTSet(&key, pKey, cbKey);

	int rc = db->del(db, &key, 0);
	if (rc == RET_SPECIAL)
		return SLIB_FAIL(ERR_NOT_FOUND);
	if (rc != RET_SUCCESS) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", kSrc, __LINE__, err);
		return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Del, err));
	}
	return 0;
}

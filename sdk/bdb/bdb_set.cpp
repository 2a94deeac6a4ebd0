#include "qelo/bdb.h"

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_set";
} // namespace

int QELOBDbSet(PQELOBDB pDb, const void *pKey, uint32_t cbKey, const void *pData,
               uint32_t cbData) noexcept
{
	if (!pDb || !pDb->pBtree || !pKey || cbKey == 0 || !pData || cbData == 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	DB *db = pDb->pBtree;
	DBT key{}, data{};
	(void) QELOBDbDBTSet(&key, pKey, cbKey);
	(void) QELOBDbDBTSet(&data, pData, cbData);

	/* A bookkeeping key holds one record, also in a tree with duplicates. */
	if (static_cast<const char *>(pKey)[0] == '#' && db->del(db, &key, 0) == RET_ERROR) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", kSrc, __LINE__, err);
		return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Del, err));
	}
	if (db->put(db, &key, &data, 0) != RET_SUCCESS) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->put failed.", kSrc, __LINE__, err);
		return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Put, err));
	}
	return 0;
}

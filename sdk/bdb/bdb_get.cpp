#include "qelo/bdb.h"

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_get";
} // namespace

int QELOBDbGet(PQELOBDB pDb, const void *pKey, uint32_t cbKey, void **ppData,
               uint32_t *pcbData) noexcept
{
	if (!pDb || !pDb->pBtree || !pKey || cbKey == 0 || !ppData || !pcbData)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	DB *db = pDb->pBtree;
	DBT key{}, data{};
	(void) QELOBDbDBTSet(&key, pKey, cbKey);

	int rc = db->get(db, &key, &data, 0);
	if (rc == RET_SPECIAL)
		return SLIB_FAIL(ERR_NOT_FOUND);
	if (rc != RET_SUCCESS) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->get failed.", kSrc, __LINE__, err);
		return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Get, err));
	}
	return QELOBDbDBTCopyOut(&data, ppData, pcbData);
}

/* Walking the shares of the store. */
#include "qelo/share.h"

#include "internal/log.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "share_db_cursor_get";
} // namespace

int QELOShareDBCursorGet(PQELOSHAREDB pDb, PQELOSHARE *ppShare) noexcept
{
	if (!pDb || !pDb->pDb || !ppShare)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = QELOBDbCursorGet(pDb->pDb, 1, &key, &cb_key, &data, &cb_data);
	/* A walk begun with FIRST goes on with NEXT. */
	if (rc == 0 && pDb->pDb->iCursorType != BDB_CURSOR_NEXT)
		rc = QELOBDbCursorSetType(pDb->pDb, BDB_CURSOR_NEXT);
	if (rc == 0 && QELOShareDBUnPack(data, cb_data, ppShare) != 0) {
		QELO_LOG(LOG_ERR, "QELOShareDBUnPack() failed!! qeloerr=0x%04X", SLIBErrGet());
		rc = -1;
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

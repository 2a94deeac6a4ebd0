#include "qelo/bdb.h"

#include <cerrno>
#include <syslog.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_cursor_get";

unsigned int SeqFlag(int mode)
{
	switch (mode) {
	case BDB_CURSOR_SET:
		return R_CURSOR;
	case BDB_CURSOR_FIRST:
		return R_FIRST;
	case BDB_CURSOR_LAST:
		return R_LAST;
	case BDB_CURSOR_PREV:
		return R_PREV;
	default:
		return R_NEXT;
	}
}

/* The mode that continues a walk past a reserved key. Positioning at a key
 * again would find the same reserved record for ever, so SET moves on. */
int ContinueMode(int mode)
{
	switch (mode) {
	case BDB_CURSOR_LAST:
	case BDB_CURSOR_PREV:
		return BDB_CURSOR_PREV;
	case BDB_CURSOR_SET:
	case BDB_CURSOR_FIRST:
		return BDB_CURSOR_NEXT;
	default:
		return mode;
	}
}

} // namespace

int QELOBDbCursorGet(PQELOBDB pDb, int fSkipReserved, void **ppKey, uint32_t *pcbKey, void **ppData,
                     uint32_t *pcbData) noexcept
{
	if (!pDb || !pDb->pBtree || !ppKey || !pcbKey || !ppData || !pcbData)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	DB *db = pDb->pBtree;
	for (;;) {
		DBT key{}, data{};
		if (pDb->iCursorType == BDB_CURSOR_SET) {
			if (!*ppKey || *pcbKey == 0)
				return SLIB_FAIL(ERR_BAD_PARAMETER);
			(void) QELOBDbDBTSet(&key, *ppKey, *pcbKey);
		}
		int rc = db->seq(db, &key, &data, SeqFlag(pDb->iCursorType));
		if (rc == RET_SPECIAL)
			return SLIB_FAIL(ERR_END_OF_DATA);
		if (rc != RET_SUCCESS) {
			int err = errno;
			slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->seq failed.", kSrc,
			               __LINE__, err);
			return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Get, err));
		}
		bool reserved = key.size > 0 && static_cast<const char *>(key.data)[0] == '#';
		if (QELOBDbDBTCopyOut(&key, ppKey, pcbKey) != 0 ||
		    QELOBDbDBTCopyOut(&data, ppData, pcbData) != 0)
			return -1;
		if (fSkipReserved != 1 || !reserved)
			return 0;
		pDb->iCursorType = ContinueMode(pDb->iCursorType);
	}
}

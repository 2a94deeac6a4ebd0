/* Walking the groups of the store. */
#include "qelo/group.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_get_by_cursor";
} // namespace

int QELOGroupDBGetByCursor(PQELOGROUPDB pDb, PQELOGROUP *ppGroup, int fType, int fAll) noexcept
{
	if (!pDb || !pDb->pGRPName || !ppGroup)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = -1;
	for (;;) {
		if (QELOBDbCursorGet(pDb->pGRPName, 1, &key, &cb_key, &data, &cb_data) != 0) {
			if (SLIBErrGet() != ERR_END_OF_DATA)
				SLIBErrSet(ERR_NO_SUCH_GROUP, kSrc, __LINE__);
			break;
		}
		/* A walk begun with FIRST goes on with NEXT. */
		if (pDb->pGRPName->iCursorType != BDB_CURSOR_NEXT &&
		    QELOBDbCursorSetType(pDb->pGRPName, BDB_CURSOR_NEXT) != 0)
			break;
		std::string k(static_cast<char *>(key),
		              ::strnlen(static_cast<char *>(key), cb_key));
		int kind = k.find('\\') != std::string::npos ? QELO_GROUP_TYPE_DOMAIN
		                                             : QELO_GROUP_TYPE_LOCAL;
		if (!(kind & fType))
			continue;
		std::string line(static_cast<char *>(data),
		                 ::strnlen(static_cast<char *>(data), cb_data));
		if (QELOGroupDBUnpack(line.c_str(), ppGroup) != 0) {
			QELO_LOG(LOG_ERR, "QELOGroupDBUnpack failed. qeloerr=0x%04X", SLIBErrGet());
			break;
		}
		const QELOGROUP *g = *ppGroup;
		if (!fAll && kind == QELO_GROUP_TYPE_LOCAL && g->gid != -1 && g->gid <= 65535 &&
		    std::strcmp(g->szName, "users") != 0)
			continue;
		rc = 0;
		break;
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

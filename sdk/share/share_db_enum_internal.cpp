/* Walking the shares and listing the names a callback takes. */
#include "qelo/share.h"

#include <cerrno>

#include "slibi/fail.h"
#include "internal/err_keep.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "share_db_enum_internal";

int Walk(PQELOSHAREDB db, PSLIBSZLIST *list, PQELOSHARE_ENUM_CB cb, void *user)
{
	PQELOSHARE share = nullptr;
	int count = 0;
	for (;;) {
		if (QELOShareDBCursorGet(db, &share) != 0) {
			/* Only the end of the tree ends a walk well: anything else
			 * would pass a short list for the whole. */
			if (SLIBErrGet() != ERR_END_OF_DATA)
				count = -1;
			break;
		}
		if (cb->pfnMatch(cb, share, user) != 0)
			continue;
		if (SLIBSzListPush(list, share->szName) < 0) {
			QELO_LOG(LOG_WARNING, "SLIBSzListPush error. errno=%d/%m", errno);
			count = -1;
			break;
		}
		count++;
	}
	QELOShareFree(share);
	return count;
}

} // namespace

int QELOShareDBEnumInternal(PQELOSHAREDB pDb, PSLIBSZLIST *ppList, PQELOSHARE_ENUM_CB pCb,
                            void * /*pReserved*/, void *pUserData) noexcept
{
	if (!pDb || !pDb->pDb || !ppList || !*ppList || !pCb || !pCb->pfnMatch ||
	    !pCb->pfnBegin != !pCb->pfnEnd)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (pCb->pfnBegin && pCb->pfnBegin(pCb) != 0) {
		pCb->pfnEnd(pCb);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	int count = Walk(pDb, ppList, pCb, pUserData);
	if (pCb->pfnEnd) {
		const qelo::ErrRecord failure;
		pCb->pfnEnd(pCb);
		if (count < 0)
			failure.Restore();
	}
	return count;
}

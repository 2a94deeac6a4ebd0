/* Listing the live store's shares of some kinds. */
#include "qelo/share.h"

#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "slib/lock.h"

namespace
{
constexpr char kSrc[] = "share_enum";

int MatchKind(PQELOSHARE_ENUM_CB, PQELOSHARE share, void *user)
{
	return QELOShareDBEnumTypeMatched(share, *static_cast<int *>(user));
}

} // namespace

int QELOShareEnum(PSLIBSZLIST *ppList, int fKind) noexcept
{
	if (!ppList || !*ppList || fKind < 1 || fKind > 7)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (ErrSLIBFileLock(lock_smb | LOCK_SH | LOCK_NB, 5) != 0)
		return SLIB_FAIL(ERR_LOCK_FAILED);
	int count = -1;
	PQELOSHAREDB db = QELOShareDBOpen();
	if (!db) {
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
	} else {
		QELOSHARE_ENUM_CB cb = {nullptr, MatchKind, nullptr};
		count = QELOShareDBEnumInternal(db, ppList, &cb, nullptr, &fKind);
		const qelo::ErrRecord failure;
		QELOShareDBClose(db);
		failure.Restore();
	}
	if (ErrSLIBFileUnlock(lock_smb) != 0)
		SLIBErrSet(ERR_UNLOCK_FAILED, kSrc, __LINE__);
	return count;
}

#include "qelo/share.h"

#include <cstdlib>

#include "slibi/fail.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_close";
} // namespace

void QELOShareDBClose(PQELOSHAREDB pDb) noexcept
{
	if (!pDb) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return;
	}
	qelo::ShareCacheRef r(pDb);
	(void) qelo::CacheClose(qelo::kShareCache, r.ref);
	std::free(pDb);
}

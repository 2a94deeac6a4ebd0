/* Opening a share store at a path. */
#include "qelo/share.h"

#include <cerrno>
#include <cstdlib>

#include "slibi/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_open_file";
} // namespace

int QELOShareDBOpenFile(PQELOSHAREDB *ppDb, const char *szPath) noexcept
{
	if (!ppDb || !szPath || !*szPath)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	auto *db = static_cast<PQELOSHAREDB>(std::calloc(1, sizeof(QELOSHAREDB)));
	if (!db) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, malloc failed", errno);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	qelo::ShareCacheRef r(db);
	int rc = qelo::CacheOpen(qelo::kShareCache, r.ref, szPath);
	if (rc < 0) {
		std::free(db);
		return -1;
	}
	if (*ppDb)
		QELOShareDBClose(*ppDb);
	*ppDb = db;
	return rc;
}

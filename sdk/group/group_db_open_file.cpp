/* Opening the group store at a prefix. */
#include "qelo/group.h"

#include <cerrno>
#include <cstdlib>

#include "slibi/fail.h"
#include "group_internal.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_open_file";
} // namespace

int QELOGroupDBOpenFile(PQELOGROUPDB *ppDb, const char *szPrefix) noexcept
{
	if (!ppDb || !szPrefix || !*szPrefix)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	auto *db = static_cast<PQELOGROUPDB>(std::calloc(1, sizeof(QELOGROUPDB)));
	if (!db) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, malloc failed", errno);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	qelo::GroupCacheRef r(db);
	int rc = qelo::CacheOpen(qelo::kGroupCache, r.ref, szPrefix);
	if (rc < 0) {
		std::free(db);
		return -1;
	}
	QELOGroupDBClose(*ppDb);
	*ppDb = db;
	return rc;
}

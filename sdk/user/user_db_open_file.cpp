/* Opening the user store at a prefix. */
#include "qelo/user.h"

#include <cerrno>
#include <cstdlib>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_open_file";
} // namespace

int QELOUserDBOpenFile(PQELOUSERDB *ppDb, const char *szPrefix) noexcept
{
	if (!ppDb || !szPrefix || !*szPrefix)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* A dump cut short leaves its set of account files to finish or to
	 * drop before anything reads them (QELOUserDBDump, step 5). */
	if (qelo::USERISettleTmpFilesLeft() != 0)
		return -1;
	auto *db = static_cast<PQELOUSERDB>(std::calloc(1, sizeof(QELOUSERDB)));
	if (!db) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, malloc failed", errno);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	qelo::UserCacheRef r(db);
	int rc = qelo::CacheOpen(qelo::kUserCache, r.ref, szPrefix);
	if (rc < 0) {
		std::free(db);
		return -1;
	}
	QELOUserDBClose(*ppDb);
	*ppDb = db;
	return rc;
}

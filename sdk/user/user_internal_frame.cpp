/* The frame around the user operations: the notice to the system daemon,
 * opening the store under a lock hold, the walk over the names and the
 * listing rule of the enumerations. */
#include "user_internal.h"

#include <strings.h>
#include <sys/file.h>

#include "internal/err_keep.h"

namespace
{
constexpr char kSrc[] = "user_internal_frame";
} // namespace

namespace qelo
{

int USERINotifyScemd(int rc) noexcept
{
	const ErrRecord failure;
	if (QELOScemdNotify(QELO_SCEMD_SIGNAL) != 0 && rc != 0)
		failure.Restore();
	return rc;
}

int USERIWalkNames(PQELOUSERDB db, int (*fn)(void *ctx, const char *key, const char *line),
                   void *ctx) noexcept
{
	int rc = CacheWalk(db->pPWDName, fn, ctx);
	if (rc == -1)
		SLIBErrSet(ERR_ENUM_FAILED, kSrc, __LINE__);
	return rc == 0 ? 0 : -1;
}

PQELOUSERDB USERIOpenHeld(LockHold *hold, int request) noexcept
{
	if (hold->Take(lock_pw | request, kSrc, __LINE__) != 0)
		return nullptr;
	PQELOUSERDB db = QELOUserDBOpen();
	if (!db)
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
	return db;
}

int USERIReadRun(unsigned mask, int (*fn)(void *ctx, PQELOUSERDB db), void *ctx) noexcept
{
	LockHold hold;
	if (hold.Take(lock_pw | LOCK_SH | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = -1;
	auto on_view = [&](PQELOBDB const *trees) {
		QELOUSERDB view{};
		UserCacheRef r(&view);
		for (int i = 0; i < kUserCache.cTrees; i++)
			*r.slot[i] = trees[i];
		return fn(ctx, &view);
	};
	if (CacheView(kUserCache, mask, on_view, &rc) != 0) {
		if (PQELOUSERDB db = QELOUserDBOpen()) {
			rc = fn(ctx, db);
			QELOUserDBClose(db);
		} else {
			SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		}
	}
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

bool USERIListed(std::string_view name, int uid) noexcept
{
	if (uid == 0 && !(name.size() == 4 && strncasecmp(name.data(), "root", 4) == 0))
		return false;
	if (name.find('\\') != std::string_view::npos || uid == -1)
		return true;
	unsigned id = static_cast<unsigned>(uid);
	return id >= QELO_USER_UID_MIN && (id != QELO_USER_UID_MIN + 1 || QELOUserIsGuestSupport());
}

} // namespace qelo

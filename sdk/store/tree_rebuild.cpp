/* Rebuilding a record-store cache: a fresh set put over the live one. */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "slib/err.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_rebuild";

} // namespace

int CacheRebuild(const CacheKind &kind) noexcept
{
	RebuildLock lock;
	if (lock.Take(kind) != 0)
		return -1;
	if (CacheBuildClosed(kind, kind.szTemp) != 0)
		return -1;
	/* The marker that is being replaced, to tell its other holders. */
	std::string live_marker = CacheTreePath(kind.szLive, kind.aTrees[0]);
	PQELOBDB old = nullptr;
	/* Only a marker as its seal left it: a write into a damaged page can
	 * run without end. Its holders see the new file in its place all the
	 * same. */
	if (access(live_marker.c_str(), F_OK) == 0 && CacheDigestMatches(kind, kind.szLive, 1)) {
		old = QELOBDbOpenMode(live_marker.c_str(), O_RDWR, kind.aTrees[0].fDup,
		                      kind.aTrees[0].mode);
		if (!old)
			QELO_LOG(LOG_ERR, "old store [%s] not opened, qeloerr=0x%04X",
			         live_marker.c_str(), SLIBErrGet());
	}
	/* Marker last: until it moves, the live set still reads as stale; the
	 * digests just before it. */
	int rc = 0;
	for (int i = 1; i <= kind.cTrees && rc == 0; i++) {
		if (i == kind.cTrees && CacheDigestRename(kind.szTemp, kind.szLive) != 0) {
			rc = -1;
			break;
		}
		const CacheTree &t = kind.aTrees[i % kind.cTrees];
		std::string from = CacheTreePath(kind.szTemp, t),
		            to = CacheTreePath(kind.szLive, t);
		CacheClearUntrusted(to);
		if (rename(from.c_str(), to.c_str()) != 0) {
			int e = errno;
			QELO_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), e);
			rc = SLIB_FAIL(e == EACCES ? ERR_PERMISSION_DENIED : ERR_RENAME_FAILED);
		}
	}
	/* Written out by the close. */
	if (rc == 0 && old)
		(void) QELOBDbDeprecatedSet(old, 1);
	const ErrRecord failure;
	if (old)
		(void) QELOBDbClose(old);
	if (rc != 0)
		failure.Restore();
	return rc;
}

} // namespace qelo

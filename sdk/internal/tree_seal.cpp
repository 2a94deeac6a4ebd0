/* The seal of a record-store cache and the marks around a change (the
 * rules are in tree_cache.h). */
#include "internal/tree_cache.h"

#include <cerrno>
#include <db_185.h>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "slib/err.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_seal";

int SyncTree(PQELOBDB tree)
{
	DB *db = tree->pBtree;
	if (db->sync(db, 0) == 0)
		return 0;
	int err = errno;
	QELO_LOG(LOG_ERR, "errno=%d/%m, db->sync failed.", err);
	return SLIB_FAIL(err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED);
}

/* Writes a tree out complete: by the btree's sync, or by its close, which
 * empties the slot. */
int WriteOut(PQELOBDB *slot, bool close)
{
	if (!close)
		return SyncTree(*slot);
	PQELOBDB tree = *slot;
	*slot = nullptr;
	return QELOBDbClose(tree);
}

} // namespace

int CacheFreshness(const CacheKind &kind, const CacheRef &ref, int from, bool log) noexcept
{
	for (int i = 0; i < kind.cTrees; i++) {
		int dep = QELOBDbDeprecatedGet(*ref.rgSlot[i]);
		if (dep != 0) {
			if (dep < 0 && SLIBErrGet() != ERR_NOT_FOUND)
				return -1;
			if (log)
				QELO_LOG(LOG_ERR, "%s%s superseded or unmarked, so rebuild db.",
				         kind.szLive, kind.aTrees[i].szSuffix);
			return 1;
		}
	}
	for (int i = from; i < kind.cTrees; i++) {
		const char *source = kind.aTrees[i].szSource;
		struct stat st;
		if (stat(source, &st) != 0)
			return SLIB_FAIL(CacheStatErrCode(errno));
		int r = QELOBDbIsNeedToRebuild(*ref.rgSlot[i], st.st_mtime);
		if (r < 0 && SLIBErrGet() != ERR_NOT_FOUND)
			return -1;
		if (r != 0) {
			if (log)
				QELO_LOG(LOG_ERR, "%s%s older than [%s], so rebuild db.",
				         kind.szLive, kind.aTrees[i].szSuffix, source);
			return 1;
		}
	}
	return 0;
}

int CacheSeal(const CacheKind &kind, const CacheRef &ref, const time_t *rgMtime) noexcept
{
	time_t mtime[kCacheMaxTrees];
	for (int i = 0; i < kind.cTrees; i++) {
		if (!*ref.rgSlot[i])
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		if (rgMtime) {
			mtime[i] = rgMtime[i];
			continue;
		}
		struct stat st;
		if (stat(kind.aTrees[i].szSource, &st) != 0) {
			int err = errno;
			QELO_LOG(LOG_ERR, "stat [%s] failed!! errno=%d/%m", kind.aTrees[i].szSource,
			         err);
			return SLIB_FAIL(CacheStatErrCode(err));
		}
		mtime[i] = st.st_mtime;
	}
	const bool closing = (*ref.pState & kCacheSealCloses) != 0;
	/* Every other tree complete on disk first, the marker's records too,
	 * and only then the marker's stamp. The records go out apart from the
	 * stamp: a write-out puts the pages in place one by one, so a kill
	 * within one write-out of both could leave the stamp's page on disk
	 * and some of the records' pages not. */
	for (int i = 1; i < kind.cTrees; i++) {
		if (QELOBDbConfSyncTimeSet(*ref.rgSlot[i], mtime[i]) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X",
			         SLIBErrGet());
			return -1;
		}
		if (WriteOut(ref.rgSlot[i], closing) != 0)
			return -1;
	}
	PQELOBDB *marker = ref.rgSlot[0];
	if (SyncTree(*marker) != 0)
		return -1;
	if (QELOBDbConfSyncTimeSet(*marker, mtime[0]) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (WriteOut(marker, closing) != 0)
		return -1;
	*ref.pState = kCacheClean;
	return 0;
}

void CacheSealByClosing(const CacheRef &ref) noexcept
{
	*ref.pState |= kCacheSealCloses;
}

int CacheBeginChange(const CacheKind &kind, const CacheRef &ref) noexcept
{
	if (*ref.pErr)
		return SLIB_FAIL(*ref.pErr);
	if (*ref.pState & kCacheChanging)
		return 0;
	int fresh = CacheFreshness(kind, ref, 0, false);
	if (fresh != 0) {
		if (fresh > 0) {
			QELO_LOG(LOG_ERR, "%s store not current, change refused.", kind.szLive);
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
		return -1;
	}
	/* Unsealed on disk before the first record changes in place. */
	return CacheUnseal(kind, ref);
}

int CacheUnseal(const CacheKind &, const CacheRef &ref) noexcept
{
	PQELOBDB marker = *ref.rgSlot[0];
	if (QELOBDbConfSyncTimeSet(marker, 0) != 0 || SyncTree(marker) != 0)
		return -1;
	*ref.pState |= kCacheChanging;
	return 0;
}

int CacheCheckDumpable(const CacheKind &kind, const CacheRef &ref) noexcept
{
	if (*ref.pErr)
		return SLIB_FAIL(*ref.pErr);
	int fresh = CacheFreshness(kind, ref, (*ref.pState & kCacheChanging) ? 1 : 0, false);
	if (fresh > 0) {
		QELO_LOG(LOG_ERR, "%s store not current, dump refused.", kind.szLive);
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	return fresh;
}

void CacheDumpFailed(const CacheKind &kind, const CacheRef &ref, int err) noexcept
{
	if (!(*ref.pState & kCacheChanging) && *ref.rgSlot[0])
		(void) CacheUnseal(kind, ref);
	if (!*ref.pErr)
		*ref.pErr = err ? err : ERR_WRITE_FAILED;
}

} // namespace qelo

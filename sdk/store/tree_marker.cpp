/* The marker's stamp that seals a record-store cache, the marks around a
 * change and the freshness checks (the rules are in tree_cache.h; the
 * seal file's page digests are in tree_seal.cpp). */
#include "store/tree_cache.h"

#include <cerrno>
#include <db_185.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "internal/log.h"
#include "slib/err.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_marker";

int SyncTree(PQELOBDB tree)
{
	DB *db = tree->pBtree;
	if (db->sync(db, 0) == 0)
		return 0;
	int err = errno;
	QELO_LOG(LOG_ERR, "errno=%d/%m, db->sync failed.", err);
	return SLIB_FAIL(slib::SLIBIWriteErr(err));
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

bool Before(const struct timespec &a, const struct timespec &b)
{
	return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/* The marker written out with its stamp, and its file given the seal's own
 * time; a close after that finds nothing left to write. */
int SealMarker(PQELOBDB *marker, time_t mtime, const struct timespec &taken, bool close)
{
	if (QELOBDbConfSyncTimeSet(*marker, mtime) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (SyncTree(*marker) != 0)
		return -1;
	const struct timespec times[2] = {{0, UTIME_OMIT}, taken};
	DB *db = (*marker)->pBtree;
	if (futimens(db->fd(db), times) != 0) {
		int err = errno;
		QELO_LOG(LOG_ERR, "errno=%d/%m, futimens failed.", err);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return close ? WriteOut(marker, true) : 0;
}

/* The prefix of the set whose marker this is: the live one, or prefix
 * (a fresh set built apart); NULL for a set opened elsewhere, which
 * carries no digests. */
const char *SetPrefix(const CacheKind &kind, PQELOBDB marker, const char *prefix)
{
	struct stat open_st;
	DB *db = marker->pBtree;
	if (fstat(db->fd(db), &open_st) != 0)
		return nullptr;
	for (const char *candidate : {kind.szLive, prefix}) {
		struct stat st;
		if (candidate &&
		    lstat(CacheTreePath(candidate, kind.aTrees[0]).c_str(), &st) == 0 &&
		    st.st_dev == open_st.st_dev && st.st_ino == open_st.st_ino)
			return candidate;
	}
	return nullptr;
}

} // namespace

bool CacheChangedSinceSeal(const struct stat &source, const struct stat &marker) noexcept
{
	return !Before(source.st_ctim, marker.st_mtim);
}

struct timespec CacheSettledNow(const CacheKind &kind) noexcept
{
	struct timespec latest = {0, 0}, now = {0, 0};
	for (int i = 0; i < kind.cTrees; i++) {
		struct stat st;
		if (stat(kind.aTrees[i].szSource, &st) == 0 && Before(latest, st.st_ctim))
			latest = st.st_ctim;
	}
	/* A tick is a few milliseconds; a change stamped later than a second
	 * from now (a clock set back) only makes the set read as stale. */
	for (int waited = 0; waited <= 1000; waited++) {
		if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 || Before(latest, now))
			break;
		usleep(1000);
	}
	return now;
}

int CacheFreshness(const CacheKind &kind, const CacheRef &ref, int from, bool log) noexcept
{
	for (int i = 0; i < kind.cTrees; i++) {
		if (QELOBDbDeprecatedGet(*ref.rgSlot[i]) != 0) {
			if (log)
				QELO_LOG(LOG_ERR, "%s%s superseded or unmarked, so rebuild db.",
				         kind.szLive, kind.aTrees[i].szSuffix);
			return 1;
		}
	}
	struct stat seal;
	DB *marker = (*ref.rgSlot[0])->pBtree;
	if (fstat(marker->fd(marker), &seal) != 0)
		return SLIB_FAIL(CacheStatErrCode(errno));
	for (int i = from; i < kind.cTrees; i++) {
		const char *source = kind.aTrees[i].szSource;
		struct stat st;
		if (stat(source, &st) != 0)
			return SLIB_FAIL(CacheStatErrCode(errno));
		/* A stamp that cannot be read is as good as none: the tree is a
		 * cache of the file, rebuilt from it. */
		if (QELOBDbIsNeedToRebuild(*ref.rgSlot[i], st.st_mtime) != 0 ||
		    CacheChangedSinceSeal(st, seal)) {
			if (log)
				QELO_LOG(LOG_ERR, "%s%s older than [%s], so rebuild db.",
				         kind.szLive, kind.aTrees[i].szSuffix, source);
			return 1;
		}
	}
	return 0;
}

int CacheSeal(const CacheKind &kind, const CacheRef &ref, const time_t *rgMtime,
              const struct timespec *pTaken, const char *szPrefix) noexcept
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
	const char *prefix = SetPrefix(kind, *ref.rgSlot[0], szPrefix);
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
	const struct timespec taken = pTaken ? *pTaken : CacheSettledNow(kind);
	if (SealMarker(marker, mtime[0], taken, closing) != 0)
		return -1;
	/* The trees as the seal leaves them; last, so that a set sealed
	 * without its digests reads as damaged. */
	if (prefix && CacheDigestWrite(kind, prefix) != 0)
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

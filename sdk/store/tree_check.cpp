/* Checking a record-store cache's live set before it is read: its files,
 * its seal's digests, its superseded marks and its sources. */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "internal/log.h"
#include "slib/err.h"

namespace qelo
{

namespace
{

/* Whether the live set's trees are as its seal left them. A seal puts its
 * digests in place last, under the rebuild lock: a set that differs is
 * looked at again once that lock is free. */
bool Intact(const CacheKind &kind)
{
	const unsigned all = (1u << kind.cTrees) - 1;
	if (CacheDigestMatches(kind, kind.szLive, all))
		return true;
	RebuildLock lock;
	if (lock.Take(kind) == 0 && CacheDigestMatches(kind, kind.szLive, all))
		return true;
	QELO_LOG(LOG_ERR, "%s trees differ from their seal, so rebuild db.", kind.szLive);
	return false;
}

/* What the live set asks of this process's handles. */
enum class Verdict { kKeep, kReopen, kRebuild };

/* The trees' files: a missing or short one asks for a rebuild, one that is
 * not the file a handle holds for a reopen. */
Verdict LookAtFiles(const CacheKind &kind, const CacheRef &ref)
{
	for (int i = 0; i < kind.cTrees; i++) {
		std::string path = CacheTreePath(kind.szLive, kind.aTrees[i]);
		struct stat st;
		if (lstat(path.c_str(), &st) != 0) {
			QELO_LOG(LOG_ERR, "stat(%s) failed, so rebuild db. (errno=%s)",
			         path.c_str(), std::strerror(errno));
			return Verdict::kRebuild;
		}
		if (st.st_size < kCacheMinTreeSize) {
			QELO_LOG(LOG_ERR, "st_size(%s)=%llu, so rebuild db.", path.c_str(),
			         static_cast<unsigned long long>(st.st_size));
			return Verdict::kRebuild;
		}
		/* Replaced by another process's rebuild; its superseded mark
		 * may sit in a page this process holds cached. */
		if (!CacheIsTreeFile(*ref.rgSlot[i], st))
			return Verdict::kReopen;
	}
	return Verdict::kKeep;
}

/* The trees' superseded marks. A mark that is missing or cannot be read:
 * the tree is a cache of its text file, rebuilt from it. */
Verdict ReadMarks(const CacheKind &kind, const CacheRef &ref)
{
	for (int i = 0; i < kind.cTrees; i++) {
		int dep = QELOBDbDeprecatedGet(*ref.rgSlot[i]);
		if (dep == 1)
			return Verdict::kReopen;
		if (dep < 0 || dep > 1)
			return Verdict::kRebuild;
	}
	return Verdict::kKeep;
}

int Rebuild(const CacheKind &kind, const CacheRef &ref, bool damaged)
{
	if (CacheRebuild(kind) != 0) {
		QELO_LOG(LOG_ERR, "QELO%sDBRebuild failed, qeloerr=0x%04X", kind.szStore,
		         SLIBErrGet());
		*ref.pErr = SLIBErrGet();
		return -1;
	}
	/* For other holders of the replaced files; the rebuild has marked the
	 * old marker already, and a damaged tree takes no mark (a write into
	 * it can run without end): they see the new files in their place all
	 * the same. */
	for (int i = 0; i < kind.cTrees && !damaged; i++) {
		if (QELOBDbDeprecatedSet(*ref.rgSlot[i], 1) != 0)
			QELO_LOG(LOG_ERR, "%s%s not marked superseded, qeloerr=0x%04X", kind.szLive,
			         kind.aTrees[i].szSuffix, SLIBErrGet());
	}
	return 0;
}

/* 1, the handles holding the live set's files; -1 when they cannot. */
int Reopen(const CacheKind &kind, const CacheRef &ref)
{
	if (CacheOpen(kind, ref, kind.szLive) < 0) {
		QELO_LOG(LOG_ERR, "QELO%sDBOpenFile() Error, SLIBError=(0x%04X)", kind.szStore,
		         SLIBErrGet());
		*ref.pErr = SLIBErrGet();
		return -1;
	}
	return 1;
}

} // namespace

int CacheCheck(const CacheKind &kind, const CacheRef &ref) noexcept
{
	Verdict verdict = LookAtFiles(kind, ref);
	/* Before any record is read: a damaged page can make a look-up run
	 * without end. */
	const bool damaged = verdict == Verdict::kKeep && !Intact(kind);
	if (damaged)
		verdict = Verdict::kRebuild;
	if (verdict == Verdict::kKeep)
		verdict = ReadMarks(kind, ref);
	if (verdict == Verdict::kKeep) {
		int fresh = CacheFreshness(kind, ref, 0, true);
		if (fresh < 0) {
			*ref.pErr = SLIBErrGet();
			return -1;
		}
		if (fresh == 0)
			return 0;
		verdict = Verdict::kRebuild;
	}
	if (verdict == Verdict::kRebuild && Rebuild(kind, ref, damaged) != 0)
		return -1;
	return Reopen(kind, ref);
}

} // namespace qelo

/* The life of a record-store cache of text files, shared by the user, group
 * and share stores.
 *
 * A cache is a set of btree files "<prefix><suffix>" under /tmp, each built
 * from one text file and stamped with that file's modification time. The
 * first tree of a set is its marker: its sync time is the set's seal.
 *
 * The btree writes its pages in place when a tree is closed, so a process
 * killed then leaves a tree that opens and walks but mixes old and new
 * records. Hence the seal:
 *   - before the first change to a live set, the marker's sync time is set to
 *     0 and written out (the set reads as stale to every other process);
 *   - a set is sealed only after every other tree was written out complete:
 *     then the marker's sync time alone is stamped and written out.
 * A set whose marker carries no valid stamp is stale, and the next check
 * rebuilds it from the text files.
 *
 * Rebuilds are serialised between processes by an exclusive flock on
 * "<live prefix>.lock": leftovers of an earlier temporary set are removed, a
 * fresh set is built under the temporary prefix, and it is renamed over the
 * live one with the marker last, so a half-renamed set still reads as stale.
 */
#ifndef SDK_INTERNAL_TREE_CACHE_H
#define SDK_INTERNAL_TREE_CACHE_H

#include <sys/types.h>
#include <time.h>

#include "qelo/bdb.h"

namespace qelo
{

/* One tree of a set. */
struct CacheTree {
	const char *szSuffix; /* appended to the prefix */
	int fDup;             /* 1: duplicate keys allowed */
	mode_t mode;          /* 0600 for trees holding password hashes */
	const char *szSource; /* the text file it caches */
};

/* A kind of cache; aTrees[0] is the marker. */
struct CacheKind {
	const char *szLive; /* e.g. "/tmp/.db.user" */
	const char *szTemp; /* e.g. "/tmp/.db.user.tmp" */
	const char *szLock; /* e.g. "/tmp/.db.user.lock" */
	const CacheTree *aTrees;
	int cTrees;
	/* Fills freshly created, empty trees from the text files; stamps
	 * nothing. 0 / -1 with the code recorded. */
	int (*pfnBuild)(PQELOBDB *rgTrees);
	const char *szSrc;   /* the source name failures of the engine record */
	const char *szStore; /* "User", "Group", "Share": names the store in messages */
};

/* What a store handle holds: its tree slots in the kind's order, and the
 * handle's private state. */
struct CacheRef {
	PQELOBDB *const *rgSlot; /* rgSlot[i] points at the handle's field of tree i */
	int *pState;             /* kCache* below */
	int *pErr;               /* code of the failure that made the handle unusable */
};

enum : int {
	kCacheClean = 0,    /* as opened: no change made through this handle */
	kCacheChanging = 1, /* this handle has unsealed the set and changes it */
};

/* Opens every tree at szPrefix into the slots (closing what they held).
 * When any tree cannot be opened, the whole set is made afresh under the
 * rebuild lock: all files removed, created empty with the superseded mark
 * 0, built and sealed. -1 (slots untouched), 0 opened, 1 built. fLocked:
 * the caller holds the rebuild lock already. */
int CacheOpen(const CacheKind &kind, const CacheRef &ref, const char *szPrefix,
              bool fLocked = false) noexcept;

/* Closes every tree; 0, or -1 when a close failed (its code recorded). */
int CacheClose(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Stamps every tree with the modification time of its source (rgMtime[i]
 * when given, else from stat) and seals the set as described above, each
 * tree written out (the btree's sync) before the marker is stamped. 0 / -1;
 * a failed stat is logged. */
int CacheSeal(const CacheKind &kind, const CacheRef &ref, const time_t *rgMtime) noexcept;

/* Builds a fresh set under the temporary prefix and renames it over the
 * live one, marker last, then marks the replaced marker superseded. 0 / -1. */
int CacheRebuild(const CacheKind &kind) noexcept;

/* Checks the live set behind the handle: rebuilt when a file is missing or
 * under 8192 bytes, a mark or stamp is missing, or a stamp differs from its
 * source; reopened when superseded. -1, 0 current, 1 rebuilt or reopened
 * (the slots then hold the new trees). A failure is kept in *ref.pErr. */
int CacheCheck(const CacheKind &kind, const CacheRef &ref) noexcept;

/* To be called before every change to the trees: the first call on a
 * handle makes sure the set is current (not superseded, every stamp equal
 * to its source) and unseals it. 0; -1 with the handle's kept failure, or
 * ERR_BAD_RECORD for a set that is not current. */
int CacheBeginChange(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Before a dump writes the text files: the set must be current, or
 * unsealed by this very handle and otherwise current. 0 / -1 as above. */
int CacheCheckDumpable(const CacheKind &kind, const CacheRef &ref) noexcept;

/* A failed dump: the set is left unsealed (the text files stay the truth)
 * and the handle refuses further changes and dumps. */
void CacheDumpFailed(const CacheKind &kind, const CacheRef &ref, int err) noexcept;

/* The C library's stat failure as a store code: EACCES
 * ERR_PERMISSION_DENIED, ENOMEM ERR_OUT_OF_MEMORY, ENOENT ERR_NO_DEVICE,
 * else ERR_STAT_FAILED. */
int CacheStatErrCode(int err) noexcept;

} // namespace qelo

#endif

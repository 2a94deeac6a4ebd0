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
#ifndef SDK_STORE_TREE_CACHE_H
#define SDK_STORE_TREE_CACHE_H

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <type_traits>
#include <unordered_set>

#include "internal/err_keep.h"
#include "toolkit/raii.h"
#include "qelo/bdb.h"

namespace qelo
{

constexpr int kCacheMaxTrees = 8;
/* A tree file shorter than this is a cut-short build. */
constexpr off_t kCacheMinTreeSize = 8192;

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
	const char *szTemp; /* e.g. "/tmp/.db.user.tmp": "<szTemp>.XXXXXX" are rebuilds' folders */
	const char *szLock; /* e.g. "/tmp/.db.user.lock" */
	const CacheTree *aTrees;
	int cTrees;
	/* Fills freshly created, empty trees from the text files; stamps
	 * nothing. 0 / -1 with the code recorded. */
	int (*pfnBuild)(PQELOBDB *rgTrees);
	const char *szStore; /* "User", "Group", "Share": names the store in messages */
};

/* What a store handle holds: its tree slots in the kind's order, and the
 * handle's private state. */
struct CacheRef {
	PQELOBDB *const *rgSlot; /* rgSlot[i] points at the handle's field of tree i */
	int *pState;             /* kCache* below */
	int *pErr;               /* code of the failure that made the handle unusable */
};

/* Bits of the state. */
enum : int {
	kCacheClean = 0,      /* as opened: no change made through this handle */
	kCacheChanging = 1,   /* this handle has unsealed the set and changes it */
	kCacheSealCloses = 2, /* the next seal closes the trees (CacheSealByClosing) */
};

/* The rebuild lock of a kind: a private regular file, never a link or
 * another user's. Writers of the text files hold it too while they put a
 * new set of them in place, so that no build reads a set half replaced.
 * Closing it (the destructor) releases it. */
class RebuildLock
{
public:
	/* Waits up to a minute. 0; -1 with ERR_LOCK_FAILED. */
	int Take(const CacheKind &kind) noexcept;

private:
	slib::UniqueFd fd_;
};

/* Opens every tree at szPrefix into the slots (closing what they held).
 * When any tree cannot be opened, the whole set is made afresh under the
 * rebuild lock: all files removed, created empty with the superseded mark
 * 0, built and sealed. -1 (slots untouched), 0 opened, 1 built. fLocked:
 * the caller holds the rebuild lock already. */
int CacheOpen(const CacheKind &kind, const CacheRef &ref, const char *szPrefix,
              bool fLocked = false) noexcept;

/* The live store of a kind, opened at prefix by open and checked by check
 * when it was opened rather than built: a store that is stale or damaged
 * and cannot be rebuilt is never read, its answers being what the files no
 * longer hold. NULL (the handle closed by close) when either fails, with
 * the failing step's code. */
template <typename Db>
Db *CacheOpenChecked(int (*open)(Db **, const char *), const char *prefix, int (*check)(Db **),
                     void (*close)(Db *)) noexcept
{
	Db *db = nullptr;
	if (open(&db, prefix) != 0 || check(&db) >= 0)
		return db;
	const ErrRecord failure;
	close(db);
	failure.Restore();
	return nullptr;
}

/* Closes every tree; 0, or -1 when a close failed (its code recorded). */
int CacheClose(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Stamps every tree with the modification time of its source (rgMtime[i]
 * when given, else from stat) and seals the set as described above, each
 * tree written out (the btree's sync, or its close after
 * CacheSealByClosing) before the marker is stamped. The marker file's
 * modification time becomes the seal's own time: pTaken, the moment the
 * trees were taken from the text files (a build: CacheSettledNow before
 * its first read), or for a dump that has just written them, now. The seal
 * file is written for the live set, and for a set built apart at szPrefix.
 * 0 / -1; a failed stat is logged. */
int CacheSeal(const CacheKind &kind, const CacheRef &ref, const time_t *rgMtime,
              const struct timespec *pTaken = nullptr, const char *szPrefix = nullptr) noexcept;

/* A moment later than the last change of every text file of the kind, so
 * that any change from then on is stamped at or after it: the files' times
 * come from a clock that moves in ticks, and this waits out the tick of a
 * change made within it. */
struct timespec CacheSettledNow(const CacheKind &kind) noexcept;

/* Whether a text file whose status is source changed after the seal of a
 * set whose marker file's status is marker. Times alone, in seconds, miss
 * a change made within the second of the seal or given an older time: the
 * change time, which no one can set back, is compared with the seal's own
 * time to the nanosecond. */
bool CacheChangedSinceSeal(const struct stat &source, const struct stat &marker) noexcept;

/* For a handle that is closed right after its next seal: that seal writes
 * each tree out by closing it and leaves every slot NULL, the handle fit
 * for its close only. The btree library syncs a tree that it has written
 * at every sync and three times at its close, whether or not anything is
 * left to write: a tree written out by its close costs those three syncs
 * and no fourth. */
void CacheSealByClosing(const CacheRef &ref) noexcept;

/* Builds a set afresh under szPrefix, whatever stood there removed first,
 * sealed by closing its trees, and leaves it closed. The caller holds the
 * rebuild lock. 0 / -1. */
int CacheBuildClosed(const CacheKind &kind, const char *szPrefix) noexcept;

/* Builds a fresh set in a private folder of its own (removed after, as
 * are those that killed rebuilds left) and renames it over the live one,
 * marker last, then marks the replaced marker superseded: no name that
 * another user can take in /tmp makes it fail. 0 / -1. */
int CacheRebuild(const CacheKind &kind) noexcept;

/* Checks the live set behind the handle: rebuilt when a file is missing or
 * under 8192 bytes, a mark or stamp is missing or unreadable, a stamp
 * differs from its source or a source changed after the seal; reopened when
 * superseded. -1, 0 current, 1 rebuilt or reopened
 * (the slots then hold the new trees). A failure is kept in *ref.pErr. */
int CacheCheck(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Whether the set behind the handle is current: no tree superseded or
 * unmarked, and each source from tree from on stamped with its time and
 * unchanged since the seal (log: says which is not). 0 current, 1 not, -1
 * failure. */
int CacheFreshness(const CacheKind &kind, const CacheRef &ref, int from, bool log) noexcept;

/* To be called before every change to the trees: the first call on a
 * handle makes sure the set is current (not superseded, every stamp equal
 * to its source) and unseals it. 0; -1 with the handle's kept failure, or
 * ERR_BAD_RECORD for a set that is not current. */
int CacheBeginChange(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Unseals the set: the marker's stamp cleared and written out, the handle
 * marked as changing it. For a change that does not go through
 * CacheBeginChange (a build filling the trees). 0 / -1. */
int CacheUnseal(const CacheKind &kind, const CacheRef &ref) noexcept;

/* Before a dump writes the text files: the set must be current, or
 * unsealed by this very handle and otherwise current. 0 / -1 as above. */
int CacheCheckDumpable(const CacheKind &kind, const CacheRef &ref) noexcept;

/* A failed dump: the set is left unsealed (the text files stay the truth)
 * and the handle refuses further changes and dumps. A set that the dump
 * had already sealed by closing stays sealed: it holds what the text files
 * in place hold. */
void CacheDumpFailed(const CacheKind &kind, const CacheRef &ref, int err) noexcept;

/* The code of a look-up through a handle that did not find its key: the
 * look-up's own failure unless that was ERR_NOT_FOUND; then the kept
 * failure of a handle whose check failed (its trees may be damaged or
 * stale, so the key may yet exist), else code (ERR_NO_SUCH_USER, ...). */
int CacheMissCode(int kept, int code) noexcept;

/* "<prefix><suffix>" of a tree. */
std::string CacheTreePath(const char *szPrefix, const CacheTree &tree);

/* Makes sure that nothing but a regular file of root's (or of this
 * process's user) with one name, that no one else may write, stands at
 * path, one of a store's fixed names in /tmp: anything else (a directory, a
 * link, another user's file) is set aside and logged. */
void CacheClearUntrusted(const std::string &path) noexcept;
/* Removes the entry at path; one that cannot be removed so (a directory) is
 * set aside. */
void CacheClearName(const std::string &path) noexcept;

/* Whether the open tree is the file st describes (device and inode). */
bool CacheIsTreeFile(PQELOBDB tree, const struct stat &st) noexcept;

/* ---- the seal file: digests of a sealed set (tree_seal.cpp) ----
 * A tree's pages are written in place, and a damaged page shows nowhere in
 * the file's status: a look-up then misses records that exist, a walk ends
 * early, or a cursor runs without end. So every seal records a digest of
 * each page of each tree, once they are complete on disk, in
 * "<prefix>.seal"; no record is read from a page that differs from its
 * digest, and a set whose trees differ (or that has none) is rebuilt from
 * the text files. The checked open of a store compares its trees whole
 * before it reads any record (it reads them whole); a look-up's view has
 * each page checked as the btree library reads it, so that it costs the
 * pages the look-up reads. A kept view is not read again. */

/* Writes "<prefix>.seal" for the set at szPrefix, every tree written out.
 * 0; -1 with ERR_READ_FAILED, ERR_WRITE_FAILED or ERR_NO_SPACE. */
int CacheDigestWrite(const CacheKind &kind, const char *szPrefix) noexcept;
/* Whether every tree i of the set at szPrefix whose bit is set in mask
 * has the size and page digests recorded for it. */
bool CacheDigestMatches(const CacheKind &kind, const char *szPrefix, unsigned mask) noexcept;
/* Has every read that the btree library makes of the tree files of mask
 * (rgTreeSt[i]: their status, device and inode) through the descriptors
 * that CachePagesClaim names checked page by page against the seal of the
 * set at szPrefix as it stands now, until CachePagesUnwatch: a page that
 * differs fails the read (EIO). false, and nothing watched, when the seal
 * is missing, damaged or records other sizes. */
bool CachePagesWatch(const CacheKind &kind, const char *szPrefix, unsigned mask,
                     const struct stat *rgTreeSt) noexcept;
/* Watches the reads through the descriptor of tree, once the library has
 * opened it (st: the file's status as watched), and checks the meta page,
 * which the library read while it opened the tree. false when its page
 * differs, or the tree is not the file watched. */
bool CachePagesClaim(PQELOBDB tree, const struct stat &st) noexcept;
void CachePagesUnwatch(const CacheKind &kind, unsigned mask, const struct stat *rgTreeSt) noexcept;
/* Whether a watched read of this thread found a damaged page (since the
 * last clear). */
bool CachePagesDamageSeen(bool clear) noexcept;
/* Removes the digest file of the set at szPrefix. */
void CacheDigestRemove(const char *szPrefix) noexcept;
/* Moves the digest file of the set at szFrom to that of szTo. 0; -1 with
 * ERR_PERMISSION_DENIED or ERR_RENAME_FAILED. */
int CacheDigestRename(const char *szFrom, const char *szTo) noexcept;

/* ---- what a dump keeps (tree_kept.cpp) ----
 * A store that lost records after it was opened must not take them out of
 * its text files, which are the truth: before a dump renames its files
 * into place, every name of the files in place must be written again,
 * unless the change removed or renamed it through the handle (kept in the
 * handle's private pRemoved). */

/* The names of szPath's lines as a build reads them: lines not beginning
 * with '#' holding at least minColons ':', the name before the first, not
 * empty and no domain name. 0; -1 with ERR_OPEN_FAILED or ERR_READ_FAILED. */
int CacheFileNames(const char *szPath, int minColons,
                   std::unordered_set<std::string> *names) noexcept;
/* The lines a dump wrote to one file: their names as spelt, and keys. */
struct CacheWritten {
	std::unordered_set<std::string> names, keys;
	void Note(std::string_view line, const std::string &key);
};
/* Whether name, of the file in place, is written again (by its spelling,
 * or by its key: upper gives the key) or was removed through the handle. */
bool CacheKept(const std::string &name, const CacheWritten &written, const void *pRemoved,
               int (*upper)(const char *szName, char *szKey)) noexcept;
/* Records in *ppRemoved that key was removed (fRemoved) or stored again. */
void CacheRemovedSet(void **ppRemoved, const char *szKey, bool fRemoved) noexcept;
/* Frees what CacheRemovedSet recorded. */
void CacheRemovedFree(void **ppRemoved) noexcept;

/* ---- read-only views for look-ups (tree_view.cpp) ----
 * A look-up opens and checks only the trees it reads, as CacheCheck judges
 * them (superseded mark, inode, minimum size, each stamp against its text
 * file, the marker's stamp as the seal), and the process keeps them open for
 * the next look-up while none of their files, nor their text files, has
 * changed since. Views are the process's own; its threads take them in
 * turn. */

/* Runs fn(ctx, trees) with trees[i] open read-only and current for every
 * tree i whose bit is set in mask (the marker always; the others NULL or
 * open from an earlier look-up), fn's result in *rc. 0 when fn ran; 1 when
 * the trees are missing, damaged or not current, or cannot be opened: the
 * caller then goes through the checked open of the whole store, which
 * rebuilds it and records what failed. */
int CacheViewRun(const CacheKind &kind, unsigned mask, int (*fn)(void *ctx, PQELOBDB const *trees),
                 void *ctx, int *rc) noexcept;

/* CacheViewRun over a callable taking the trees. */
template <typename Fn>
int CacheView(const CacheKind &kind, unsigned mask, Fn &&fn, int *rc) noexcept
{
	using Callable = std::remove_reference_t<Fn>;
	return CacheViewRun(
	        kind, mask,
	        [](void *ctx, PQELOBDB const *trees) {
		        return (*static_cast<Callable *>(ctx))(trees);
	        },
	        &fn, rc);
}

/* The C library's stat failure as a store code: EACCES
 * ERR_PERMISSION_DENIED, ENOMEM ERR_OUT_OF_MEMORY, ENOENT ERR_NO_DEVICE,
 * else ERR_STAT_FAILED. */
int CacheStatErrCode(int err) noexcept;

/* ---- records the stores share (tree_records.cpp) ----
 * Text records are stored as key and text each with its NUL. */

/* The text of key; 0 / -1 with the look-up's code (ERR_NOT_FOUND). */
int CacheTextGet(PQELOBDB tree, const char *szKey, std::string *text) noexcept;
/* Stores key -> text. 0 / -1. */
int CacheTextSet(PQELOBDB tree, const char *szKey, std::string_view text) noexcept;
/* A counter stored as 4 little-endian bytes under szKey (without its NUL).
 * 0; -1 with the look-up's code or ERR_BAD_RECORD. */
int CacheWordGet(PQELOBDB tree, const char *szKey, int *value) noexcept;
int CacheWordSet(PQELOBDB tree, const char *szKey, int value) noexcept;
/* Walks tree from its first record in key order, calling fn(ctx, key,
 * text) with both cut at their first NUL (they are stored with it); fn
 * gives 0 to go on. 0 once the end of the tree is reached; -1 when a
 * cursor step failed, -2 when fn did (the failing step's code kept). */
int CacheWalk(PQELOBDB tree, int (*fn)(void *ctx, const char *key, const char *text),
              void *ctx) noexcept;
/* The number of the highest "%06d" key. 0; -1 with ERR_SYSTEM (cursor mode)
 * or ERR_DB_GET_FAILED (no key, or a failed step). */
int CacheHighestKey(PQELOBDB tree, int *value) noexcept;
/* Stores under szKey (CacheWordSet) the counter of the index line
 * "#$<szName>$<n>$" of the text file szPath: the number of the first such
 * line that ends in '$' (fLastSeen: else the number of the last such line
 * seen), when it lies in min..max; else the highest id key of the tree. 0;
 * -1 with ERR_OPEN_FAILED, ERR_SYSTEM, ERR_DB_GET_FAILED or ERR_DB_PUT_FAILED. */
int CacheIndexBuild(PQELOBDB tree, const char *szPath, const char *szName, const char *szKey,
                    int min, int max, bool fLastSeen) noexcept;
/* Deletes the records of key (a duplicate tree) whose text is szValue,
 * keeping the others. 0 (also when there was none) / -1. */
int CacheDeleteRecord(PQELOBDB tree, const char *szKey, const char *szValue) noexcept;
/* The first id from first up to max, then from min, whose "%06d" key is
 * absent; -1 with codeFull when every one is taken, or with the code of a
 * look-up that failed otherwise than ERR_NOT_FOUND (an id it may hide is
 * not free). */
int CacheFreeId(PQELOBDB tree, int first, int min, int max, int codeFull) noexcept;
/* While the file service is on and the appliance a domain member: stores
 * each name of the domain list szPath (the text before a line's last ':')
 * upper-cased (in keySize bytes) -> the name and szTail, then stamps the
 * domain expire time. 0 (also when not a member); -1 with ERR_OPEN_FAILED
 * or a store code. */
int CacheDomainLoad(PQELOBDB tree, const char *szPath, const char *szTail, int keySize,
                    const char *szWhat) noexcept;

} // namespace qelo

#endif

/* Opening and closing a record-store cache's sets, and building one where
 * none can be opened, under the rebuild lock (the rules are in
 * tree_cache.h; the marker's stamp is in tree_marker.cpp, the seal file in
 * tree_seal.cpp, the rebuild in tree_rebuild.cpp, the check in
 * tree_check.cpp). */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstring>
#include <db_185.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "slib/err.h"
#include "toolkit/shared_dir.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "tree_cache";
constexpr int kLockTimeoutMs = 60000;
/* About two seconds of a user re-making the lock file's name. */
constexpr int kLockAttempts = 200;

} // namespace

namespace
{

bool Trusted(const struct stat &st)
{
	return slib::SLIBISharedFileTrusted(st, true, slib::kSLIBINoOthersWrite);
}

} // namespace

void CacheClearUntrusted(const std::string &path) noexcept
{
	struct stat st;
	if (lstat(path.c_str(), &st) == 0 && !Trusted(st))
		(void) slib::SLIBISetAside(path.c_str(), st);
}

void CacheClearName(const std::string &path) noexcept
{
	if (unlink(path.c_str()) == 0 || errno == ENOENT)
		return;
	struct stat st;
	if (lstat(path.c_str(), &st) == 0)
		(void) slib::SLIBISetAside(path.c_str(), st);
}

int RebuildLock::Take(const CacheKind &kind) noexcept
{
	/* A lock file that someone else made is set aside, as often as another
	 * user makes one again first, for a bounded time; a lock file of root's
	 * that this process may not open is refused at once. */
	for (int attempt = 0;; attempt++) {
		/* Never between the setting aside and the open. */
		if (attempt >= 10)
			usleep(10000);
		fd_.reset(open(kind.szLock,
		               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
		               0600));
		struct stat st;
		if (fd_ && fstat(fd_.get(), &st) == 0 && Trusted(st))
			break;
		fd_.reset();
		const bool ours = lstat(kind.szLock, &st) == 0 && Trusted(st);
		if (ours || attempt >= kLockAttempts) {
			QELO_LOG(LOG_ERR, "rebuild lock [%s] refused.", kind.szLock);
			return SLIB_FAIL(ERR_LOCK_FAILED);
		}
		CacheClearUntrusted(kind.szLock);
	}
	for (int waited = 0; flock(fd_.get(), LOCK_EX | LOCK_NB) != 0; waited += 50) {
		if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockTimeoutMs)
			return SLIB_FAIL(ERR_LOCK_FAILED);
		usleep(50000);
	}
	return 0;
}

namespace
{

void CloseAll(PQELOBDB *trees, int n)
{
	for (int i = 0; i < n; i++) {
		if (trees[i])
			(void) QELOBDbClose(trees[i]);
		trees[i] = nullptr;
	}
}

void RemoveSet(const CacheKind &kind, const char *prefix)
{
	for (int i = 0; i < kind.cTrees; i++)
		CacheClearName(CacheTreePath(prefix, kind.aTrees[i]));
	CacheDigestRemove(prefix);
}

/* Opens every tree of the set (fCreate: creates them, which the caller has
 * removed first). false with the code of the failing open. */
bool OpenSet(const CacheKind &kind, const char *prefix, bool create, PQELOBDB *trees)
{
	for (int i = 0; i < kind.cTrees; i++) {
		const CacheTree &t = kind.aTrees[i];
		std::string path = CacheTreePath(prefix, t);
		trees[i] = QELOBDbOpenMode(path.c_str(), O_RDWR | (create ? O_CREAT : 0), t.fDup,
		                           t.mode);
		if (!trees[i]) {
			if (create)
				QELO_LOG(LOG_ERR, "QELOBDbOpen [%s] failed. qeloerr=0x%04X",
				         path.c_str(), SLIBErrGet());
			CloseAll(trees, i);
			return false;
		}
		if (create)
			(void) QELOBDbDeprecatedSet(trees[i], 0);
	}
	return true;
}

void Install(const CacheKind &kind, const CacheRef &ref, PQELOBDB *trees)
{
	for (int i = 0; i < kind.cTrees; i++) {
		if (*ref.rgSlot[i])
			(void) QELOBDbClose(*ref.rgSlot[i]);
		*ref.rgSlot[i] = trees[i];
	}
	*ref.pState = kCacheClean;
	*ref.pErr = 0;
}

} // namespace

std::string CacheTreePath(const char *szPrefix, const CacheTree &tree)
{
	return std::string(szPrefix) + tree.szSuffix;
}

bool CacheIsTreeFile(PQELOBDB tree, const struct stat &st) noexcept
{
	struct stat open_st;
	int fd = tree->pBtree->fd(tree->pBtree);
	return fd >= 0 && fstat(fd, &open_st) == 0 && open_st.st_dev == st.st_dev &&
	       open_st.st_ino == st.st_ino;
}

int CacheMissCode(int kept, int code) noexcept
{
	const int err = SLIBErrGet();
	return err != ERR_NOT_FOUND ? err : kept ? kept : code;
}

int CacheStatErrCode(int err) noexcept
{
	switch (err) {
	case EACCES:
		return ERR_PERMISSION_DENIED;
	case ENOMEM:
		return ERR_OUT_OF_MEMORY;
	case ENOENT:
		return ERR_NO_DEVICE;
	default:
		return ERR_STAT_FAILED;
	}
}

int CacheClose(const CacheKind &kind, const CacheRef &ref) noexcept
{
	int rc = 0;
	for (int i = 0; i < kind.cTrees; i++) {
		if (*ref.rgSlot[i] && QELOBDbClose(*ref.rgSlot[i]) != 0)
			rc = -1;
		*ref.rgSlot[i] = nullptr;
	}
	return rc;
}

namespace
{

/* CacheOpen; seal_closes: a set built here is sealed by closing its trees
 * (for a caller that closes it at once). */
int OpenOrBuild(const CacheKind &kind, const CacheRef &ref, const char *szPrefix, bool fLocked,
                bool seal_closes)
{
	PQELOBDB trees[kCacheMaxTrees] = {};
	if (OpenSet(kind, szPrefix, false, trees)) {
		Install(kind, ref, trees);
		return 0;
	}
	RebuildLock lock;
	if (!fLocked) {
		if (lock.Take(kind) != 0)
			return -1;
		/* Another process may have made the set while this one waited. */
		if (OpenSet(kind, szPrefix, false, trees)) {
			Install(kind, ref, trees);
			return 0;
		}
	}
	/* A set is made whole or not at all: trees left from before would
	 * get their records a second time. */
	RemoveSet(kind, szPrefix);
	if (!OpenSet(kind, szPrefix, true, trees)) {
		const ErrRecord failure;
		RemoveSet(kind, szPrefix);
		failure.Restore();
		return -1;
	}
	int state = seal_closes ? kCacheSealCloses : kCacheClean, err = 0;
	PQELOBDB *slots[kCacheMaxTrees];
	for (int i = 0; i < kind.cTrees; i++)
		slots[i] = &trees[i];
	CacheRef fresh{slots, &state, &err};
	/* Before the first read: a text file changed while the build reads
	 * it is newer than the seal. */
	const struct timespec taken = CacheSettledNow(kind);
	if (kind.pfnBuild(trees) != 0 ||
	    CacheSeal(kind, fresh, nullptr, &taken, seal_closes ? szPrefix : nullptr) != 0) {
		const ErrRecord failure;
		CloseAll(trees, kind.cTrees);
		RemoveSet(kind, szPrefix);
		failure.Restore();
		return -1;
	}
	Install(kind, ref, trees);
	return 1;
}

} // namespace

int CacheOpen(const CacheKind &kind, const CacheRef &ref, const char *szPrefix,
              bool fLocked) noexcept
{
	return OpenOrBuild(kind, ref, szPrefix, fLocked, false);
}

int CacheBuildClosed(const CacheKind &kind, const char *szPrefix) noexcept
{
	/* Whatever an earlier run left under these names is not trusted,
	 * finished or not. */
	RemoveSet(kind, szPrefix);
	PQELOBDB fresh[kCacheMaxTrees] = {};
	PQELOBDB *slots[kCacheMaxTrees];
	for (int i = 0; i < kind.cTrees; i++)
		slots[i] = &fresh[i];
	int state = kCacheClean, err = 0;
	/* Sealed by closing: closed before their names change, as the library
	 * finds a file by its name when it closes it. */
	if (OpenOrBuild(kind, CacheRef{slots, &state, &err}, szPrefix, true, true) < 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	CloseAll(fresh, kind.cTrees);
	return 0;
}

} // namespace qelo

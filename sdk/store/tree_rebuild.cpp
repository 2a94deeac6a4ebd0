/* Rebuilding a record-store cache: a fresh set put over the live one. */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "slib/err.h"
#include "toolkit/trust.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_rebuild";

/* Removes the private folder of a rebuild and the files in it; nothing in
 * it is another user's, as nobody else may write it. */
void RemoveFolder(const std::string &path)
{
	slib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	DIR *dir = fd ? fdopendir(fd.get()) : nullptr;
	if (!dir)
		return;
	(void) fd.release();
	while (const struct dirent *entry = readdir(dir)) {
		if (entry->d_name[0] != '.' || (entry->d_name[1] && entry->d_name[1] != '.'))
			(void) unlinkat(dirfd(dir), entry->d_name, 0);
	}
	(void) closedir(dir);
	(void) rmdir(path.c_str());
}

/* The folders that rebuilds of this kind killed before their end left,
 * "<temporary prefix>.XXXXXX": under the rebuild lock none is in use. Only
 * a folder of this process's user or root's, that nobody else may write,
 * is a rebuild's; anything else at such a name is nobody's business here,
 * as the rebuilds no longer use a name that others can take. */
void SweepFolders(const CacheKind &kind)
{
	const std::string temp = kind.szTemp;
	const size_t slash = temp.rfind('/');
	const std::string parent = temp.substr(0, slash), stem = temp.substr(slash + 1) + ".";
	DIR *dir = opendir(parent.c_str());
	if (!dir)
		return;
	while (const struct dirent *entry = readdir(dir)) {
		struct stat st;
		if (std::string_view(entry->d_name).substr(0, stem.size()) != stem ||
		    fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
		    !S_ISDIR(st.st_mode) ||
		    !slib::SLIBITrusted(st, slib::SLIBIOwners::SelfOrRoot, slib::kSLIBIPrivate))
			continue;
		RemoveFolder(parent + "/" + entry->d_name);
	}
	(void) closedir(dir);
}

/* A folder of the rebuild's own, "<temporary prefix>.XXXXXX", made private
 * (0700): no one else can put a name in it, so the fresh set's trees and
 * seal are made there whatever others keep in /tmp. Removed with what is
 * left in it. */
class BuildFolder
{
public:
	explicit BuildFolder(const CacheKind &kind) : path_(std::string(kind.szTemp) + ".XXXXXX")
	{
		made_ = mkdtemp(path_.data()) != nullptr;
	}
	~BuildFolder()
	{
		if (made_)
			RemoveFolder(path_);
	}
	BuildFolder(const BuildFolder &) = delete;
	BuildFolder &operator=(const BuildFolder &) = delete;
	bool Made() const { return made_; }
	/* The fresh set's prefix in it. */
	std::string Prefix() const { return path_ + "/set"; }

private:
	std::string path_;
	bool made_ = false;
};

/* Moves the fresh set at from over the live one, marker last: until it
 * moves, the live set still reads as stale; the digests just before it. */
int MoveOver(const CacheKind &kind, const char *from_prefix)
{
	for (int i = 1; i <= kind.cTrees; i++) {
		if (i == kind.cTrees && CacheDigestRename(from_prefix, kind.szLive) != 0)
			return -1;
		const CacheTree &t = kind.aTrees[i % kind.cTrees];
		std::string from = CacheTreePath(from_prefix, t),
		            to = CacheTreePath(kind.szLive, t);
		CacheClearUntrusted(to);
		if (rename(from.c_str(), to.c_str()) != 0) {
			int e = errno;
			QELO_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), e);
			return SLIB_FAIL(e == EACCES ? ERR_PERMISSION_DENIED : ERR_RENAME_FAILED);
		}
	}
	return 0;
}

} // namespace

int CacheRebuild(const CacheKind &kind) noexcept
{
	RebuildLock lock;
	if (lock.Take(kind) != 0)
		return -1;
	SweepFolders(kind);
	BuildFolder folder(kind);
	if (!folder.Made()) {
		int err = errno;
		QELO_LOG(LOG_ERR, "errno=%d/%m, no folder for the rebuild of %s.", err,
		         kind.szLive);
		return SLIB_FAIL(slib::SLIBIWriteErr(err));
	}
	const std::string prefix = folder.Prefix();
	if (CacheBuildClosed(kind, prefix.c_str()) != 0)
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
	const int rc = MoveOver(kind, prefix.c_str());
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

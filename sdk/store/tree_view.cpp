/* Read-only views of a record-store cache for look-ups (the rules are in
 * tree_cache.h).
 *
 * Opening a tree is most of a look-up's cost: the btree library sets up a
 * private environment for every handle. So a process keeps the trees it
 * read open, with the status of each tree file and of its text file as they
 * were when the trees were checked, and reuses them while every one of
 * those files is unchanged. A tree file is changed in place only after its
 * set was unsealed, and replaced by a rename when rebuilt; a text file is
 * replaced by its dump: any of these gives a file a new inode, size or
 * time, and the next look-up opens and checks afresh.
 *
 * A time alone cannot tell two changes within one tick of the file system's
 * clock apart. Hence views are kept only when every file was last changed
 * in an earlier second than the moment before their status was read: a
 * later change then stamps a newer time. Like the lock table, the views
 * belong to the process: its threads take them in turn, each look-up
 * holding them from its check to its answer. */
#include "store/tree_cache.h"

#include "internal/err_keep.h"

#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace qelo
{
namespace
{

struct View {
	const CacheKind *kind = nullptr;
	uid_t euid = 0;
	unsigned mask = 0;    /* the trees open; 0: none */
	unsigned watched = 0; /* the trees whose pages are checked as read */
	PQELOBDB trees[kCacheMaxTrees] = {};
	struct stat tree_st[kCacheMaxTrees] = {};
	struct stat source_st[kCacheMaxTrees] = {};
};

bool Same(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
	       a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
	       a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool SettledBefore(const struct stat &st, time_t now)
{
	return st.st_mtim.tv_sec < now && st.st_ctim.tv_sec < now;
}

void Close(View *v)
{
	CachePagesUnwatch(*v->kind, v->watched, v->tree_st);
	v->watched = 0;
	for (int i = 0; i < v->kind->cTrees; i++) {
		if (v->trees[i])
			(void) QELOBDbClose(v->trees[i]);
		v->trees[i] = nullptr;
	}
	v->mask = 0;
}

/* One view per kind of store (user, group, share), closed when the
 * process exits. */
struct Views {
	View kinds[3];
	~Views()
	{
		for (View &v : kinds) {
			if (v.kind)
				Close(&v);
		}
	}
};
Views &TheViews()
{
	static Views views;
	return views;
}
constinit std::mutex g_views_mutex;

View *ViewOf(const CacheKind &kind)
{
	for (View &v : TheViews().kinds) {
		if (v.kind == &kind || !v.kind) {
			v.kind = &kind;
			return &v;
		}
	}
	return nullptr;
}

/* Whether the open trees of mask and their text files are as checked. */
bool StillCurrent(const View &v, unsigned mask)
{
	if ((v.mask & mask) != mask || v.euid != geteuid())
		return false;
	for (int i = 0; i < v.kind->cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		const CacheTree &t = v.kind->aTrees[i];
		struct stat st;
		if (lstat(CacheTreePath(v.kind->szLive, t).c_str(), &st) != 0 ||
		    !Same(st, v.tree_st[i]) || stat(t.szSource, &st) != 0 ||
		    !Same(st, v.source_st[i]))
			return false;
	}
	return true;
}

/* Opens and checks the trees of mask as CacheCheck judges a set: each a
 * regular file of the minimum size, as its seal's digest says, not
 * superseded, stamped with its text file's time (the marker's stamp is the
 * seal). true when they are current;
 * *settled when they may be kept for later look-ups. */
bool OpenCurrent(View *v, unsigned mask, bool *settled)
{
	const CacheKind &kind = *v->kind;
	struct timespec now;
	if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
		return false;
	*settled = true;
	v->euid = geteuid();
	for (int i = 0; i < kind.cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		const CacheTree &t = kind.aTrees[i];
		std::string path = CacheTreePath(kind.szLive, t);
		if (lstat(path.c_str(), &v->tree_st[i]) != 0 || !S_ISREG(v->tree_st[i].st_mode) ||
		    v->tree_st[i].st_size < kCacheMinTreeSize ||
		    stat(t.szSource, &v->source_st[i]) != 0)
			return false;
		*settled = *settled && SettledBefore(v->tree_st[i], now.tv_sec) &&
		           SettledBefore(v->source_st[i], now.tv_sec);
	}
	/* Status first, then the seal and the pages: a change between them
	 * shows at the next look-up, never a page older than the status. And
	 * each page checked before the library reads a record of it: a
	 * damaged page can make a look-up run without end. */
	if (!CachePagesWatch(kind, kind.szLive, mask, v->tree_st))
		return false;
	v->watched = mask;
	for (int i = 0; i < kind.cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		const CacheTree &t = kind.aTrees[i];
		std::string path = CacheTreePath(kind.szLive, t);
		v->trees[i] = QELOBDbOpenMode(path.c_str(), O_RDONLY, t.fDup, t.mode);
		v->mask |= 1u << i;
		if (!v->trees[i] || !CacheIsTreeFile(v->trees[i], v->tree_st[i]) ||
		    !CachePagesClaim(v->trees[i], v->tree_st[i]) ||
		    QELOBDbDeprecatedGet(v->trees[i]) != 0 ||
		    QELOBDbIsNeedToRebuild(v->trees[i], v->source_st[i].st_mtime) != 0 ||
		    CacheChangedSinceSeal(v->source_st[i], v->tree_st[0]))
			return false;
	}
	return true;
}

} // namespace

int CacheViewRun(const CacheKind &kind, unsigned mask, int (*fn)(void *ctx, PQELOBDB const *),
                 void *ctx, int *rc) noexcept
{
	const std::lock_guard<std::mutex> guard(g_views_mutex);
	View *v = ViewOf(kind);
	if (!v)
		return 1;
	mask |= 1u; /* the marker carries the seal */
	(void) CachePagesDamageSeen(true);
	bool keep = true;
	if (!StillCurrent(*v, mask)) {
		mask |= v->mask;
		Close(v);
		if (!OpenCurrent(v, mask, &keep)) {
			Close(v);
			return 1;
		}
	}
	*rc = fn(ctx, v->trees);
	/* A page that differs from its seal was never read: the checked open
	 * answers, and rebuilds the store. */
	const bool damaged = CachePagesDamageSeen(true);
	if (damaged || !keep) {
		const ErrRecord result;
		Close(v);
		result.Restore();
	}
	return damaged ? 1 : 0;
}

} // namespace qelo

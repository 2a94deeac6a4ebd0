/* The pages of a watched tree checked as the btree library reads them
 * (the rules are in tree_cache.h). */
#include "store/tree_seal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <db_185.h>

/* The database library's calls that replace its own reads and maps of
 * files (declared in db.h, which cannot stand beside the 1.85 interface). */
extern "C" {
struct __db_env;
int db_env_set_func_pread(ssize_t (*)(int, void *, size_t, off_t));
int db_env_set_func_read(ssize_t (*)(int, void *, size_t));
int db_env_set_func_file_map(int (*)(struct __db_env *, char *, size_t, int, void **),
                             int (*)(struct __db_env *, void *));
}

namespace qelo
{
namespace
{

/* ---- pages checked as the btree library reads them ----
 * A look-up reads a few pages of each tree; checking the trees whole
 * before it would cost a new process a read of every tree. So the trees
 * of a view are watched: every read the library makes of a watched file
 * (by device and inode) is checked page by page against the seal, and a
 * page that differs fails the read (EIO) before the library sees a byte
 * of it. The library maps no file of its own: every page it reads comes
 * through these reads. */
struct Watched {
	dev_t dev;
	ino_t ino;
	int fd; /* the library's descriptor of the tree; -1 until it is open */
	std::shared_ptr<slib::UniqueFd> seal;
	TreeEntry entry;
};
constinit std::mutex g_watch_mutex;
/* Made at the first watch and never destroyed: views still open at exit
 * are closed after the other objects of the process may be gone. */
std::vector<Watched> &Watches()
{
	static auto *watched = new std::vector<Watched>;
	return *watched;
}
thread_local bool t_damage_seen = false;

bool PageMatches(const Watched &w, const unsigned char *bytes, size_t n, uint64_t pgno)
{
	uint64_t want = 0;
	return pgno < w.entry.pages &&
	       pread(w.seal->get(), &want, sizeof want,
	             static_cast<off_t>(w.entry.table_at + pgno * 8)) == sizeof want &&
	       PageDigest(bytes, n, pgno) == want;
}

/* Whether the got bytes read from fd at off lie in pages that match the
 * seal; the pages the read covers only in part are read whole for it. */
bool ReadMatches(const Watched &w, int fd, const unsigned char *buf, size_t got, off_t off)
{
	const uint64_t page = w.entry.page, size = w.entry.size, from = uint64_t(off);
	if (from + got > size)
		return false;
	std::vector<unsigned char> whole;
	for (uint64_t pgno = from / page; pgno * page < from + got; pgno++) {
		const uint64_t start = pgno * page, len = std::min(page, size - start);
		if (start >= from && start + len <= from + got) {
			if (!PageMatches(w, buf + (start - from), len, pgno))
				return false;
			continue;
		}
		whole.resize(len);
		if (pread(fd, whole.data(), len, static_cast<off_t>(start)) != ssize_t(len) ||
		    !PageMatches(w, whole.data(), len, pgno))
			return false;
	}
	return true;
}

/* The watched file behind fd, when there is one (copied out). Another
 * descriptor of the same file (the checked open of a change, which
 * writes into it) is not watched. */
bool WatchedOf(int fd, Watched *out)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return false;
	const std::lock_guard<std::mutex> guard(g_watch_mutex);
	for (const Watched &w : Watches()) {
		if (w.fd == fd && w.dev == st.st_dev && w.ino == st.st_ino) {
			*out = w;
			return true;
		}
	}
	return false;
}

ssize_t CheckedPread(int fd, void *buf, size_t n, off_t off)
{
	const ssize_t got = pread(fd, buf, n, off);
	Watched w;
	if (got > 0 && WatchedOf(fd, &w) &&
	    !ReadMatches(w, fd, static_cast<const unsigned char *>(buf), size_t(got), off)) {
		t_damage_seen = true;
		errno = EIO;
		return -1;
	}
	return got;
}

ssize_t CheckedRead(int fd, void *buf, size_t n)
{
	Watched w;
	const bool watched = WatchedOf(fd, &w);
	const off_t off = watched ? lseek(fd, 0, SEEK_CUR) : 0;
	const ssize_t got = read(fd, buf, n);
	if (got > 0 && watched &&
	    (off < 0 ||
	     !ReadMatches(w, fd, static_cast<const unsigned char *>(buf), size_t(got), off))) {
		t_damage_seen = true;
		errno = EIO;
		return -1;
	}
	return got;
}

/* The library's calls for reading and mapping files, once per process. A
 * refused map makes it read the file instead. */
int NoFileMap(struct __db_env *, char *, size_t, int, void **)
{
	return EINVAL;
}
int NoFileUnmap(struct __db_env *, void *)
{
	return EINVAL;
}
void InstallChecks()
{
	static std::once_flag once;
	std::call_once(once, [] {
		(void) db_env_set_func_pread(CheckedPread);
		(void) db_env_set_func_read(CheckedRead);
		(void) db_env_set_func_file_map(NoFileMap, NoFileUnmap);
	});
}
} // namespace

bool CachePagesWatch(const CacheKind &kind, const char *szPrefix, unsigned mask,
                     const struct stat *rgTreeSt) noexcept
{
	InstallChecks();
	SealHeader h;
	auto seal = std::make_shared<slib::UniqueFd>(OpenSeal(szPrefix, kind, &h));
	if (!*seal)
		return false;
	for (int i = 0; i < kind.cTrees; i++) {
		if ((mask & (1u << i)) && uint64_t(rgTreeSt[i].st_size) != h.tree[i].size)
			return false;
	}
	const std::lock_guard<std::mutex> guard(g_watch_mutex);
	for (int i = 0; i < kind.cTrees; i++) {
		if (mask & (1u << i))
			Watches().push_back(
			        {rgTreeSt[i].st_dev, rgTreeSt[i].st_ino, -1, seal, h.tree[i]});
	}
	return true;
}

bool CachePagesClaim(PQELOBDB tree, const struct stat &st) noexcept
{
	DB *db = tree->pBtree;
	const int fd = db->fd(db);
	Watched w{};
	{
		const std::lock_guard<std::mutex> guard(g_watch_mutex);
		for (Watched &entry : Watches()) {
			if (entry.fd < 0 && entry.dev == st.st_dev && entry.ino == st.st_ino) {
				entry.fd = fd;
				w = entry;
			}
		}
	}
	/* The meta page, which the library read while it opened the tree. */
	std::vector<unsigned char> meta(w.seal ? std::min<uint64_t>(w.entry.page, w.entry.size)
	                                       : 0);
	return w.seal && fd >= 0 &&
	       pread(fd, meta.data(), meta.size(), 0) == ssize_t(meta.size()) &&
	       ReadMatches(w, fd, meta.data(), meta.size(), 0);
}

void CachePagesUnwatch(const CacheKind &kind, unsigned mask, const struct stat *rgTreeSt) noexcept
{
	const std::lock_guard<std::mutex> guard(g_watch_mutex);
	for (int i = 0; i < kind.cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		std::erase_if(Watches(), [&](const Watched &w) {
			return w.dev == rgTreeSt[i].st_dev && w.ino == rgTreeSt[i].st_ino;
		});
	}
}

bool CachePagesDamageSeen(bool clear) noexcept
{
	const bool seen = t_damage_seen;
	if (clear)
		t_damage_seen = false;
	return seen;
}
} // namespace qelo

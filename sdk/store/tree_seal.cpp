/* The seal of a set: its page digests written, checked whole, removed and
 * renamed with the set (the rules are in tree_cache.h). */
#include "store/tree_seal.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <db_185.h>

#include "slib/err.h"
#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/trust.h"
#include "internal/log.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_seal";

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

uint64_t Rotl(uint64_t x, int r)
{
	return (x << r) | (x >> (64 - r));
}

uint64_t Load(const unsigned char *p)
{
	uint64_t v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

uint64_t Round(uint64_t acc, uint64_t input)
{
	return Rotl(acc + input * kPrime2, 31) * kPrime1;
}

/* A 64-bit digest in four lanes: it tells damage, not a forger (the trees
 * and their digests are root's alike). Fed whole blocks of 32 bytes, then
 * the short rest. */
class Digester
{
public:
	void Blocks(const unsigned char *p, size_t n)
	{
		for (size_t i = 0; i + 32 <= n; i += 32) {
			for (int k = 0; k < 4; k++)
				lane_[k] = Round(lane_[k], Load(p + i + 8 * k));
		}
		total_ += n - n % 32;
	}
	uint64_t Finish(const unsigned char *tail, size_t n)
	{
		uint64_t h = Rotl(lane_[0], 1) + Rotl(lane_[1], 7) + Rotl(lane_[2], 12) +
		             Rotl(lane_[3], 18);
		for (uint64_t v : lane_)
			h = (h ^ Round(0, v)) * kPrime1 + kPrime3;
		h += total_ + n;
		for (size_t i = 0; i < n; i++)
			h = Rotl(h ^ (tail[i] * kPrime3), 11) * kPrime1;
		h ^= h >> 33;
		h *= kPrime2;
		h ^= h >> 29;
		h *= kPrime3;
		return h ^ (h >> 32);
	}

private:
	uint64_t lane_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
	uint64_t total_ = 0;
};

/* The library's meta page gives the tree's page size at byte 20. */
constexpr off_t kPageSizeAt = 20;
constexpr uint32_t kPageMin = 512, kPageMax = 65536;

uint64_t Digest(const void *p, size_t n)
{
	const auto *bytes = static_cast<const unsigned char *>(p);
	Digester digester;
	digester.Blocks(bytes, n);
	return digester.Finish(bytes + n - n % 32, n % 32);
}

} // namespace

uint64_t PageDigest(const void *p, size_t n, uint64_t pgno)
{
	return Digest(p, n) ^ Round(kPrime3, pgno);
}

namespace
{

uint64_t HeaderDigest(const SealHeader &h)
{
	return Digest(&h, offsetof(SealHeader, digest));
}

std::string DigestPath(const char *prefix)
{
	return std::string(prefix) + ".seal";
}

/* The tree file at path, opened without following a link, with its
 * status. */
slib::UniqueFd OpenTree(const std::string &path, struct stat *st)
{
	slib::UniqueFd fd(slib::SLIBIOpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW));
	if (fd && (fstat(fd.get(), st) != 0 || st->st_size <= 0))
		fd.reset();
	return fd;
}

/* The page size of the tree behind fd, as its meta page gives it. */
bool PageSize(int fd, uint32_t *page)
{
	return pread(fd, page, sizeof *page, kPageSizeAt) == sizeof *page && *page >= kPageMin &&
	       *page <= kPageMax && (*page & (*page - 1)) == 0;
}

/* Appends the page digests of the tree behind fd (size bytes) to table.
 * Mapped with its pages at once: a pass over memory. */
bool DigestPages(int fd, size_t size, uint32_t page, std::string *table)
{
	void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
	if (map == MAP_FAILED)
		return false;
	const auto *bytes = static_cast<const unsigned char *>(map);
	for (size_t at = 0, pgno = 0; at < size; at += page, pgno++) {
		const uint64_t d = PageDigest(bytes + at, std::min<size_t>(page, size - at), pgno);
		table->append(reinterpret_cast<const char *>(&d), sizeof d);
	}
	(void) munmap(map, size);
	return true;
}

} // namespace

bool SealHeaderParse(const void *data, size_t size, uint64_t file_size, int trees, SealHeader *h)
{
	SealHeader got;
	if (size < sizeof got || trees < 1 || trees > kCacheMaxTrees)
		return false;
	std::memcpy(&got, data, sizeof got);
	if (std::memcmp(got.magic, kMagic, sizeof kMagic) != 0 ||
	    got.trees != static_cast<uint32_t>(trees) || got.digest != HeaderDigest(got))
		return false;
	for (int i = 0; i < trees; i++) {
		const TreeEntry &t = got.tree[i];
		uint64_t end;
		if (t.page < kPageMin || t.page > kPageMax || (t.page & (t.page - 1)) != 0 ||
		    t.pages != (t.size + t.page - 1) / t.page || t.table_at < sizeof got ||
		    __builtin_add_overflow(t.table_at, uint64_t(t.pages) * 8, &end) ||
		    end > file_size)
			return false;
	}
	*h = got;
	return true;
}

slib::UniqueFd OpenSeal(const char *prefix, const CacheKind &kind, SealHeader *h)
{
	slib::UniqueFd fd(
	        slib::SLIBIOpenRegular(DigestPath(prefix).c_str(), O_RDONLY | O_NOFOLLOW));
	struct stat st;
	SealHeader got;
	if (!fd || fstat(fd.get(), &st) != 0 ||
	    !slib::SLIBITrusted(st, slib::SLIBIOwners::SelfOrRoot, slib::kSLIBINoOthersWrite) ||
	    pread(fd.get(), &got, sizeof got, 0) != sizeof got ||
	    !SealHeaderParse(&got, sizeof got, uint64_t(st.st_size), kind.cTrees, h))
		fd.reset();
	return fd;
}

int CacheDigestWrite(const CacheKind &kind, const char *szPrefix) noexcept
{
	SealHeader h{};
	std::memcpy(h.magic, kMagic, sizeof kMagic);
	h.trees = static_cast<uint32_t>(kind.cTrees);
	std::string tables;
	for (int i = 0; i < kind.cTrees; i++) {
		const std::string path = CacheTreePath(szPrefix, kind.aTrees[i]);
		struct stat st;
		slib::UniqueFd fd = OpenTree(path, &st);
		TreeEntry &t = h.tree[i];
		if (!fd || !PageSize(fd.get(), &t.page) ||
		    !DigestPages(fd.get(), size_t(st.st_size), t.page, &tables)) {
			QELO_LOG(LOG_ERR, "errno=%d/%m, digest of [%s] failed.", errno,
			         path.c_str());
			return SLIB_FAIL(ERR_READ_FAILED);
		}
		t.size = uint64_t(st.st_size);
		t.pages = static_cast<uint32_t>((t.size + t.page - 1) / t.page);
		t.table_at = sizeof h + tables.size() - uint64_t(t.pages) * 8;
	}
	h.digest = HeaderDigest(h);
	std::string text(reinterpret_cast<const char *>(&h), sizeof h);
	text += tables;
	/* Put in place whole by a rename: a digest file cut short only makes
	 * the set read as damaged, and be rebuilt. Its sibling has no name
	 * that another user could take first. */
	const std::string path = DigestPath(szPrefix);
	CacheClearUntrusted(path);
	slib::FileReplace seal;
	if (seal.Begin(path.c_str()) != 0 || (seal.SetNewFile(), seal.Write(text)) != 0 ||
	    seal.Commit() != 0) {
		int err = errno;
		QELO_LOG(LOG_ERR, "errno=%d/%m, write of [%s] failed.", err, path.c_str());
		return SLIB_FAIL(slib::SLIBIWriteErr(err));
	}
	return 0;
}

bool CacheDigestMatches(const CacheKind &kind, const char *szPrefix, unsigned mask) noexcept
{
	SealHeader h;
	slib::UniqueFd seal = OpenSeal(szPrefix, kind, &h);
	if (!seal)
		return false;
	for (int i = 0; i < kind.cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		const TreeEntry &t = h.tree[i];
		struct stat st;
		slib::UniqueFd fd = OpenTree(CacheTreePath(szPrefix, kind.aTrees[i]), &st);
		std::string table, want(size_t(t.pages) * 8, '\0');
		if (!fd || uint64_t(st.st_size) != t.size ||
		    !DigestPages(fd.get(), size_t(st.st_size), t.page, &table) ||
		    pread(seal.get(), want.data(), want.size(), off_t(t.table_at)) !=
		            ssize_t(want.size()) ||
		    table != want)
			return false;
	}
	return true;
}

void CacheDigestRemove(const char *szPrefix) noexcept
{
	CacheClearName(DigestPath(szPrefix));
}

int CacheDigestRename(const char *szFrom, const char *szTo) noexcept
{
	const std::string from = DigestPath(szFrom), to = DigestPath(szTo);
	CacheClearUntrusted(to);
	if (rename(from.c_str(), to.c_str()) == 0)
		return 0;
	int e = errno;
	QELO_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), e);
	return SLIB_FAIL(e == EACCES ? ERR_PERMISSION_DENIED : ERR_RENAME_FAILED);
}

} // namespace qelo

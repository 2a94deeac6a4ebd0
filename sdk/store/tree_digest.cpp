/* The digests of a sealed set (the rules are in tree_cache.h). */
#include "store/tree_cache.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slib/err.h"
#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/write_all.h"
#include "internal/log.h"

namespace qelo
{
namespace
{

constexpr char kSrc[] = "tree_digest";
/* Room for the lines of kCacheMaxTrees trees. */
constexpr size_t kDigestFileMax = 1024;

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

/* A 64-bit digest in four lanes, fast enough to read a tree whole at each
 * open: it tells damage, not a forger (the trees and their digests are
 * root's alike). Fed whole blocks of 32 bytes, then the short rest. */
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

/* The digest and size of the tree file at path, never through a link.
 * Mapped with its pages at once: a new process that reads its trees whole
 * pays little more than one pass over memory. */
bool DigestFile(const std::string &path, uint64_t *digest, long long *size)
{
	slib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
		return false;
	const size_t n = static_cast<size_t>(st.st_size);
	void *map = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
	if (map == MAP_FAILED)
		return false;
	const auto *bytes = static_cast<const unsigned char *>(map);
	Digester digester;
	digester.Blocks(bytes, n);
	*digest = digester.Finish(bytes + n - n % 32, n % 32);
	*size = st.st_size;
	(void) munmap(map, n);
	return true;
}

std::string DigestPath(const char *prefix)
{
	return std::string(prefix) + ".seal";
}

/* One line per tree: its index, size and digest. */
std::string Line(int i, long long size, uint64_t digest)
{
	char line[64];
	std::snprintf(line, sizeof line, "%d %lld %016" PRIx64 "\n", i, size, digest);
	return line;
}

/* Appends the digest file of the set at prefix, when it is a regular file of root
 * or of this process's owner that no one else may write. */
bool ReadDigests(const char *prefix, std::string *text)
{
	slib::UniqueFd fd(
	        open(DigestPath(prefix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
	    (st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 022) || st.st_size <= 0 ||
	    static_cast<size_t>(st.st_size) > kDigestFileMax)
		return false;
	const size_t at = text->size();
	text->resize(at + static_cast<size_t>(st.st_size));
	return pread(fd.get(), text->data() + at, static_cast<size_t>(st.st_size), 0) == st.st_size;
}

} // namespace

int CacheDigestWrite(const CacheKind &kind, const char *szPrefix) noexcept
{
	std::string text;
	for (int i = 0; i < kind.cTrees; i++) {
		uint64_t digest = 0;
		long long size = 0;
		const std::string path = CacheTreePath(szPrefix, kind.aTrees[i]);
		if (!DigestFile(path, &digest, &size)) {
			QELO_LOG(LOG_ERR, "errno=%d/%m, digest of [%s] failed.", errno,
			         path.c_str());
			return SLIB_FAIL(ERR_READ_FAILED);
		}
		text += Line(i, size, digest);
	}
	/* Put in place whole by a rename: a digest file cut short only makes
	 * the set read as damaged, and be rebuilt. */
	const std::string path = DigestPath(szPrefix), tmp = path + ".tmp";
	(void) unlink(tmp.c_str());
	slib::UniqueFd fd(
	        open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
	if (!fd || fchmod(fd.get(), 0644) != 0 || slib::SLIBIWriteAll(fd.get(), text) != 0 ||
	    fd.Close() != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
		int err = errno;
		QELO_LOG(LOG_ERR, "errno=%d/%m, write of [%s] failed.", err, path.c_str());
		(void) unlink(tmp.c_str());
		return SLIB_FAIL(slib::SLIBIWriteErr(err));
	}
	return 0;
}

bool CacheDigestMatches(const CacheKind &kind, const char *szPrefix, unsigned mask) noexcept
{
	std::string text = "\n";
	if (!ReadDigests(szPrefix, &text))
		return false;
	for (int i = 0; i < kind.cTrees; i++) {
		if (!(mask & (1u << i)))
			continue;
		uint64_t digest = 0;
		long long size = 0;
		if (!DigestFile(CacheTreePath(szPrefix, kind.aTrees[i]), &digest, &size) ||
		    text.find("\n" + Line(i, size, digest)) == std::string::npos)
			return false;
	}
	return true;
}

void CacheDigestRemove(const char *szPrefix) noexcept
{
	const std::string path = DigestPath(szPrefix);
	(void) unlink(path.c_str());
	(void) unlink((path + ".tmp").c_str());
}

int CacheDigestRename(const char *szFrom, const char *szTo) noexcept
{
	const std::string from = DigestPath(szFrom), to = DigestPath(szTo);
	if (rename(from.c_str(), to.c_str()) == 0)
		return 0;
	int e = errno;
	QELO_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), e);
	return SLIB_FAIL(e == EACCES ? ERR_PERMISSION_DENIED : ERR_RENAME_FAILED);
}

} // namespace qelo

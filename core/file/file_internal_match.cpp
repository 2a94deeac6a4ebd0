/* Key lines and line matching, as readers and writers see them. */
#include "file_internal.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QELO_FIND_VECTOR 1
#else
#define QELO_FIND_VECTOR 0
#endif

#include "slibi/fail.h"
#include "str/str_internal.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "file_internal_match";

#if QELO_FIND_VECTOR
/* On processors with 32-byte vectors the search for a needle of k bytes
 * tests 32 places at a time for two of its bytes, its middle and its last
 * one (the keys of one file mostly share their first letters), and
 * compares in full only where both are right. The scan goes on from place
 * *i: the mask of the first 32 places with both bytes right, *i then past
 * them; or 0 with *i at the first place that a whole vector can no longer
 * test. It calls nothing, so that the wanted bytes stay in registers. */
[[gnu::target("avx2")]] unsigned Scan(const char *p, size_t n, size_t k, size_t mid, char at_mid,
                                      char at_last, size_t *i)
{
	const __m256i want_mid = _mm256_set1_epi8(at_mid);
	const __m256i want_last = _mm256_set1_epi8(at_last);
	size_t at = *i;
	for (; at + k + 31 <= n; at += 32) {
		__m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at + mid));
		__m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at + k - 1));
		auto both = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
		        _mm256_cmpeq_epi8(m, want_mid), _mm256_cmpeq_epi8(l, want_last))));
		if (both) {
			*i = at + 32;
			return both;
		}
	}
	*i = at;
	return 0;
}
#endif
} // namespace

namespace slib
{

KeyLine SLIBIParseKeyLine(std::string_view line) noexcept
{
	KeyLine k{};
	/* A line of '=' only leaves an empty rest at its end, never a view
	 * without data: SLIBFileLineKeyMatch finds the key's end through it. */
	size_t start = std::min(line.find_first_not_of('='), line.size());
	std::string_view rest = line.substr(start);
	size_t eq = rest.find('=');
	if (eq == rest.npos) {
		if (!rest.empty() && rest.back() == '\n')
			rest.remove_suffix(1);
		k.raw_key = rest;
		k.key = SLIBITrimView(rest);
		return k;
	}
	k.raw_key = rest.substr(0, eq);
	k.key = SLIBITrimView(k.raw_key);
	std::string_view value = rest.substr(eq + 1);
	if (!value.empty() && value.back() == '\n')
		value.remove_suffix(1);
	k.has_value = !value.empty();
	k.value = SLIBITrimView(value);
	return k;
}

const char *SLIBIFindText(std::string_view hay, std::string_view needle) noexcept
{
	const char *p = hay.data();
	size_t n = hay.size();
	size_t k = needle.size();
#if QELO_FIND_VECTOR
	if (k >= 2 && __builtin_cpu_supports("avx2")) {
		size_t mid = (k - 1) / 2;
		size_t i = 0;
		for (unsigned both; (both = Scan(p, n, k, mid, needle[mid], needle[k - 1], &i));) {
			for (; both; both &= both - 1) {
				const char *at = p + i - 32 + unsigned(__builtin_ctz(both));
				if (std::memcmp(at, needle.data(), k) == 0)
					return at;
			}
		}
		/* The places left, fewer than 32. */
		p += i;
		n -= i;
	}
#endif
	return static_cast<const char *>(memmem(p, n, needle.data(), k));
}

bool SLIBIIsKeyLine(std::string_view line, std::string_view key) noexcept
{
	return !SLIBIIsCommentLine(line) && SLIBIParseKeyLine(line).key == key;
}

int LineMatcher::Init(const char *szKey, int flags)
{
	if (!szKey || flags < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	flags_ = flags;
	key_ = szKey;
	if (!(flags & OP_MATCH_NOCASE))
		return 0;
	int n = SLIBUnicodeUTF8StrUpper(szKey, nullptr, 0);
	if (n < 0) {
		if (SLIBErrGet() == ERR_OUT_OF_MEMORY)
			return -1;
		/* A key that cannot be upper-cased matches no line. */
		key_invalid_ = true;
		return 0;
	}
	key_upper_.reset(static_cast<char *>(std::malloc(size_t(n) + 1)));
	if (!key_upper_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (SLIBUnicodeUTF8StrUpper(szKey, key_upper_.get(), n + 1) != n)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	key_ = {key_upper_.get(), size_t(n)};
	return 0;
}

int LineMatcher::Match(std::string_view line)
{
	if (SLIBIIsCommentLine(line))
		return 0;
	if (flags_ & OP_MATCH_NOCASE) {
		if (key_invalid_)
			return 0;
		/* The upper-cased text may be longer than the line: size it. */
		int n = SLIBUnicodeUTF8StrUpper(line.data(), line_upper_.get(), int(line_cap_));
		if (n >= 0 && size_t(n) >= line_cap_) {
			line_cap_ = size_t(n) + 1;
			line_upper_.reset(static_cast<char *>(std::malloc(line_cap_)));
			if (!line_upper_) {
				line_cap_ = 0;
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			}
			n = SLIBUnicodeUTF8StrUpper(line.data(), line_upper_.get(), int(line_cap_));
		}
		if (n < 0)
			return SLIBErrGet() == ERR_OUT_OF_MEMORY ? -1 : 0;
		line = {line_upper_.get(), size_t(n)};
	}
	if (flags_ & OP_MATCH_HEAD)
		return line.starts_with(key_);
	if (flags_ & OP_MATCH_TAIL) {
		size_t end = line.find('\n');
		return line.substr(0, end).ends_with(key_);
	}
	return line.find(key_) != line.npos;
}

long SLIBIFileFindLine(FILE *in, const char *szKey, int flags) noexcept
{
	LineMatcher matcher;
	if (matcher.Init(szKey, flags) < 0)
		return -1;
	FileLineReader line(in);
	long found = 0;
	int rc;
	for (long number = 1; (rc = line.Next()) > 0; number++) {
		int match = matcher.Match(line.Text());
		if (match < 0)
			return -1;
		if (!match)
			continue;
		found = number;
		if (!(flags & OP_FIND_LAST))
			break;
	}
	if (rc < 0)
		return -1;
	/* The rewrite that follows reads from the start: a stream left
	 * elsewhere would lose the lines before it. */
	if (fseeko(in, 0, SEEK_SET) != 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	return found;
}

} // namespace slib

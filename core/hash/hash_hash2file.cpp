#include "slib/hash.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/internal/fail.h"
#include "hash_internal.h"

namespace
{
constexpr char kSrc[] = "hash_hash2file";

/* "%s", then '=', then "%s", then a line feed, and no other conversion:
 * the format is handed to fprintf with exactly a key and a value. Sets
 * *quoted when a '"' stands between the '=' and the second "%s". */
bool ValidFormat(std::string_view format, bool *quoted)
{
	size_t first = std::string_view::npos, second = std::string_view::npos;
	for (size_t i = 0; i < format.size(); i++) {
		if (format[i] != '%')
			continue;
		if (i + 1 < format.size() && format[i + 1] == '%') {
			i++;
			continue;
		}
		if (i + 1 >= format.size() || format[i + 1] != 's' ||
		    second != std::string_view::npos)
			return false;
		(first == std::string_view::npos ? first : second) = i;
		i++;
	}
	if (second == std::string_view::npos)
		return false;
	size_t equals = format.find('=', first + 2);
	if (equals == std::string_view::npos || equals > second ||
	    format.find('\n', second + 2) == std::string_view::npos)
		return false;
	*quoted = format.substr(equals, second - equals).find('"') != std::string_view::npos;
	return true;
}

/* A line feed would add a line; in a quoted value a '"' would end it. */
bool SafePair(const SLIBSZHASHBUCKET &bucket, bool quoted)
{
	return !std::strchr(bucket.szKey, '\n') && !std::strchr(bucket.szValue, '\n') &&
	       !(quoted && std::strchr(bucket.szValue, '"'));
}
} // namespace

int SLIBSzHashHash2File(FILE *fp, const char *szSection, const SLIBSZHASH *pHash,
                        const char *szFormat) noexcept
{
	if (!fp)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *format = szFormat ? szFormat : "%s=%s\n";
	bool quoted = false;
	if (!ValidFormat(format, &quoted))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	for (intptr_t i = 0; pHash && i < pHash->nBucket; i++) {
		if (slib::InUse(pHash->rgBucket[i]) && !SafePair(pHash->rgBucket[i], quoted))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}

	if (szSection && std::fprintf(fp, "[%s]\n", szSection) < 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	for (intptr_t i = 0; pHash && i < pHash->nBucket; i++) {
		const SLIBSZHASHBUCKET &bucket = pHash->rgBucket[i];
		if (!slib::InUse(bucket))
			continue;
#pragma GCC diagnostic push
			/* Checked above: two "%s" conversions and nothing else. */
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
		int rc = std::fprintf(fp, format, bucket.szKey, bucket.szValue);
#pragma GCC diagnostic pop
		if (rc < 0)
			return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

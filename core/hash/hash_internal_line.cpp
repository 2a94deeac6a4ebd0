/* The rules of a written key=value line. */
#include "hash_internal.h"

#include <cstring>
#include <string_view>

#include "slibi/fail.h"
#include "str/str_internal.h"

namespace slib
{

namespace
{
constexpr char kSrc[] = "hash_internal_line";
} // namespace

int SLIBIKvCheckFormat(const char *szFormat, bool *quotes_value) noexcept
{
	*quotes_value = false;
	if (!szFormat)
		return 0;
	std::string_view f = szFormat;
	size_t conv[2];
	int count = 0;
	for (size_t i = 0; i < f.size(); i++) {
		if (f[i] != '%')
			continue;
		if (i + 1 < f.size() && f[i + 1] == '%') {
			i++;
			continue;
		}
		/* Only the two "%s" are ever given arguments. */
		if (i + 1 >= f.size() || f[i + 1] != 's' || count == 2)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		conv[count++] = i++;
	}
	if (count != 2)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	size_t eq = f.find('=', conv[0] + 2);
	if (eq == f.npos || eq > conv[1] || f.find('\n', conv[1] + 2) == f.npos)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*quotes_value = f.substr(eq, conv[1] - eq).find('"') != f.npos;
	return 0;
}

int SLIBIKvCheckKey(const char *szKey) noexcept
{
	std::string_view key = szKey;
	/* '=' would move the key's end, '#' ';' make a comment and '[' end a
	 * section for every reader; a key that trims to another one would
	 * never be found again and be appended anew at every call. */
	if (key.empty() || key.find_first_of("=\n\r") != key.npos ||
	    std::strchr("#;[", key.front()) || SLIBITrimView(key) != key)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return 0;
}

int SLIBIKvCheckText(const char *sz, bool quoted) noexcept
{
	if (std::strchr(sz, '\n') || (quoted && std::strchr(sz, '"')))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return 0;
}

int SLIBIKvCheckHash(const SLIBSZHASH *pHash, bool quotes_value, bool empty_keys_ok) noexcept
{
	for (intptr_t i = 0; pHash && i < pHash->nBucket; i++) {
		const SLIBSZHASHBUCKET &b = pHash->rgBucket[i];
		if (!InUse(b) || (empty_keys_ok && !*b.szKey))
			continue;
		if (SLIBIKvCheckKey(b.szKey) < 0 || SLIBIKvCheckText(b.szValue, quotes_value) < 0)
			return -1;
	}
	return 0;
}

} // namespace slib

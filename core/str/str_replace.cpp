/* Replacing the first occurrence of a substring. */
#include "slib/str.h"

#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "str_replace";
} // namespace

int SLIBStrReplace(char *szText, const char *szOld, const char *szNew, char *szOut,
                   int cbOut) noexcept
{
	if (!szText || !szOld || !szNew)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	size_t text_len = std::strlen(szText);
	size_t old_len = std::strlen(szOld);
	size_t new_len = std::strlen(szNew);
	/* Checked before the search, so a too small buffer fails alike whether
	 * or not the text holds the substring. */
	long long result_len = (long long) text_len - (long long) old_len + (long long) new_len;
	if (result_len + 1 > cbOut)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);

	char *hit = std::strstr(szText, szOld);
	if (!hit)
		return 0;

	size_t head = hit - szText;
	const char *tail = hit + old_len;
	size_t tail_len = text_len - head - old_len;
	if (!szOut) {
		std::memmove(hit + new_len, tail, tail_len + 1);
		std::memcpy(hit, szNew, new_len);
		return 1;
	}
	std::memmove(szOut, szText, head);
	std::memcpy(szOut + head, szNew, new_len);
	std::memmove(szOut + head + new_len, tail, tail_len + 1);
	return 1;
}

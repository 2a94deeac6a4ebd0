#include "slib/unicode.h"

#include <climits>
#include <cstdlib>
#include <unicode/ustring.h>

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_utf16_str_upper";
}

int SLIBUnicodeUTF16StrUpper(const UChar *szIn, UChar **ppBuf, int cchBuf) noexcept
{
	if (!szIn || !ppBuf || !*ppBuf || cchBuf < 1)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *locale = nullptr;
	if (SLIBUnicodeGetLocale(0, &locale) != 1)
		return -1;

	UErrorCode err = U_ZERO_ERROR;
	int32_t need = u_strToUpper(*ppBuf, cchBuf, szIn, -1, locale, &err);
	if (U_SUCCESS(err) && need < cchBuf)
		return need;
	if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
		return SLIB_FAIL(ERR_SYSTEM);

	/* Too small, or filled exactly and so left unterminated: grow to hold
	 * the text and its 0. */
	if (need >= INT_MAX - 1)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	void *grown = std::realloc(*ppBuf, sizeof(UChar) * (static_cast<size_t>(need) + 1));
	if (!grown)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	*ppBuf = static_cast<UChar *>(grown);
	err = U_ZERO_ERROR;
	int32_t len = u_strToUpper(*ppBuf, need + 1, szIn, -1, locale, &err);
	if (U_FAILURE(err) || len > need)
		return SLIB_FAIL(ERR_SYSTEM);
	return len;
}

#include "slib/unicode.h"

#include <climits>
#include <cstring>

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_str_utf8_to_cp";

int CopyIfFits(const char *text, size_t len, char *out, int size)
{
	if (size > 0) {
		if (len < static_cast<size_t>(size))
			std::memcpy(out, text, len + 1);
		else
			out[0] = '\0';
	}
	return static_cast<int>(len);
}
} // namespace

int SLIBUnicodeStrUTF8ToCP(int cp, const char *szIn, char *szOut, int cbOut) noexcept
{
	if (!szIn || cbOut < 0 || (!szOut && cbOut > 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (cp == SLIB_CODEPAGE_UTF8) {
		size_t len = std::strlen(szIn);
		if (len > INT_MAX)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		return CopyIfFits(szIn, len, szOut, cbOut);
	}

	UConverter *conv = SLIBUnicodeOpenConvertor(cp);
	if (!conv)
		return -1;
	slib::U16Buffer text;
	if (int code = slib::SLIBIUnicodeFromUTF8(szIn, text); code)
		return SLIB_FAIL(code);

	/* The length is asked first: a converter may add a byte-order mark or
	 * shift bytes, so no fixed bytes-per-character bound holds. The output
	 * is copied by length, as it may hold zero bytes (UTF-16). */
	UErrorCode err = U_ZERO_ERROR;
	int32_t len = ucnv_fromUChars(conv, nullptr, 0, text.data(), text.length, &err);
	if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
		return SLIB_FAIL(ERR_SYSTEM);
	/* szIn is not read from here on: it may share szOut. */
	if (len >= cbOut) {
		if (cbOut > 0)
			szOut[0] = '\0';
		return len;
	}
	err = U_ZERO_ERROR;
	ucnv_fromUChars(conv, szOut, cbOut, text.data(), text.length, &err);
	if (U_FAILURE(err)) {
		szOut[0] = '\0';
		return SLIB_FAIL(ERR_SYSTEM);
	}
	szOut[len] = '\0';
	return len;
}

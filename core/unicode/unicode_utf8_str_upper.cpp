#include "slib/unicode.h"

#include <unicode/ustring.h>

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_utf8_str_upper";
}

int SLIBUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut) noexcept
{
	if (!szIn || cbOut < 0 || (!szOut && cbOut > 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!*szIn) {
		if (cbOut > 0)
			szOut[0] = '\0';
		return 0;
	}

	slib::U16Buffer upper;
	if (int code = slib::SLIBIUnicodeUpperFromUTF8(szIn, upper); code)
		return SLIB_FAIL(code);

	UErrorCode err = U_ZERO_ERROR;
	int32_t len = 0;
	u_strToUTF8(nullptr, 0, &len, upper.data(), upper.length, &err);
	if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
		return SLIB_FAIL(ERR_SYSTEM);
	/* szIn is not read from here on: it may share szOut. */
	if (len >= cbOut) {
		if (cbOut > 0)
			szOut[0] = '\0';
		return len;
	}
	err = U_ZERO_ERROR;
	u_strToUTF8(szOut, cbOut, &len, upper.data(), upper.length, &err);
	if (U_FAILURE(err)) {
		szOut[0] = '\0';
		return SLIB_FAIL(ERR_SYSTEM);
	}
	return len;
}

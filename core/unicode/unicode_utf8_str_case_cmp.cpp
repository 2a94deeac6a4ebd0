#include "slib/unicode.h"

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_utf8_str_case_cmp";
}

int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB) noexcept
{
	if (!szA || !szB) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return -2;
	}
	int code = 0;
	int result = slib::SLIBIUnicodeCaseCmp(szA, szB, &code);
	if (result == -2 && code)
		SLIBErrSet(code, kSrc, __LINE__);
	return result;
}

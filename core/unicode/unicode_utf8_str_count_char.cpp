#include "slib/unicode.h"

#include <unicode/ustring.h>

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_utf8_str_count_char";
}

int SLIBUnicodeUTF8StrCountChar(const char *sz) noexcept
{
	if (!sz)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::U16Buffer text;
	if (int code = slib::SLIBIUnicodeFromUTF8(sz, text); code)
		return SLIB_FAIL(code);
	return u_countChar32(text.data(), text.length);
}

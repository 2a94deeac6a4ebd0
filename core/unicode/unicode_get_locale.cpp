#include "slib/unicode.h"

#include <cstring>

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_get_locale";

constexpr const char *kSupported[] = {
        "",      "de_DE", "en_US", "es_ES",      "fr_FR",        "it_IT",
        "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};
} // namespace

int SLIBUnicodeGetLocale(int force, const char **pszLocale) noexcept
{
	if (!pszLocale)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*pszLocale = slib::kLocale;
	if (slib::g_unicode.locale_accepted && !force)
		return 1;
	for (const char *supported : kSupported) {
		if (std::strcmp(slib::kLocale, supported) == 0) {
			slib::g_unicode.locale_accepted = true;
			return 1;
		}
	}
	return SLIB_FAIL(ERR_NOT_FOUND);
}

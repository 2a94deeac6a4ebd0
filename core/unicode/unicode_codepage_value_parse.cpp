#include "slib/unicode.h"

#include "slibi/fail.h"
#include "toolkit/log.h"

namespace
{
constexpr char kSrc[] = "unicode_codepage_value_parse";

struct Language {
	const char *code;
	int windows;
	int dos;
};

/* Searched in this order; the first match wins. */
constexpr Language kLanguages[] = {
        {"utf8", 0, 0}, {"enu", 15, 2},  {"fre", 15, 4},  {"ger", 15, 4}, {"ita", 15, 4},
        {"spn", 15, 4}, {"cht", 12, 12}, {"chs", 10, 10}, {"jpn", 9, 9},  {"krn", 11, 11},
        {"ptb", 15, 4}, {"rus", 14, 8},  {"dan", 15, 4},  {"nor", 15, 4}, {"sve", 15, 4},
        {"nld", 15, 4}, {"plk", 13, 5},  {"ptg", 15, 4},  {"hun", 13, 5}, {"trk", 17, 6},
        {"csy", 13, 5},
};

/* ASCII case only, whatever the C library's locale. */
bool SameCode(const char *a, const char *b)
{
	auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
	for (; *a && lower(*a) == lower(*b); a++, b++) {
	}
	return lower(*a) == lower(*b);
}

int BadParameter(int kind, int line)
{
	slib::SLIBILog(LOG_ERR, "%s:%d Bad parameter (%d).", kSrc, line, kind);
	SLIBErrSet(ERR_BAD_PARAMETER, kSrc, line);
	return -1;
}
} // namespace

int SLIBUnicodeCodepageValueParse(int kind, const char *szLang) noexcept
{
	if (!szLang)
		return BadParameter(kind, __LINE__);
	const Language *lang = nullptr;
	for (const Language &candidate : kLanguages) {
		if (SameCode(candidate.code, szLang)) {
			lang = &candidate;
			break;
		}
	}
	if (!lang)
		return -1;
	switch (kind) {
	case SLIB_CODEPAGE_KIND_WIN:
	case SLIB_CODEPAGE_KIND_MEDIA:
		return lang->windows;
	case SLIB_CODEPAGE_KIND_DOS:
		return lang->dos;
	case SLIB_CODEPAGE_KIND_MAC:
		/* UTF-8 stands for itself on every kind of client. */
		return lang->windows == SLIB_CODEPAGE_UTF8
		               ? SLIB_CODEPAGE_UTF8
		               : lang->windows + SLIB_CODEPAGE_MAC_OFFSET;
	default:
		return BadParameter(kind, __LINE__);
	}
}

/* The Unicode module's caches and conversion helpers. */
#include "unicode_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unicode/putil.h>
#include <unicode/ustring.h>

#include "slib/err.h"

namespace slib
{

constinit UnicodeCache g_unicode = {};

/* Numbers 18 to 33 stand for PC code page n - 16; several share a table. */
const char *const kConverterNames[SLIB_CODEPAGE_COUNT] = {
        "UTF-8",
        "UTF-16",
        "qelo_win_english",
        "qelo_win_greek",
        "qelo_win_westeuro",
        "qelo_win_latin2",
        "qelo_win_turkish",
        "qelo_win_icelandic",
        "qelo_win_cyrillic",
        "qelo_win_japanese",
        "qelo_win_chinsimp",
        "qelo_win_korean",
        "qelo_win_chintrad",
        "qelo_win_easteuro_1250",
        "qelo_win_cyrillic_1251",
        "qelo_win_westeuro_1252",
        "qelo_win_greek_1253",
        "qelo_win_turkish_1254",
        "qelo_mac_eng_euro",
        "qelo_mac_greek",
        "qelo_mac_eng_euro",
        "qelo_mac_eng_euro",
        "qelo_mac_turkish",
        "qelo_mac_eng_euro",
        "qelo_mac_cyrillic",
        "qelo_mac_japanese",
        "qelo_mac_chinsimp",
        "qelo_mac_korean",
        "qelo_mac_chintrad",
        "qelo_mac_eng_euro",
        "qelo_mac_cyrillic",
        "qelo_mac_eng_euro",
        "qelo_mac_greek",
        "qelo_mac_turkish",
};

bool U16Buffer::Reserve(int units)
{
	if (units <= capacity_)
		return true;
	/* The old contents are never needed: every caller refills the buffer. */
	heap_.reset(static_cast<UChar *>(std::malloc(sizeof(UChar) * static_cast<size_t>(units))));
	if (!heap_) {
		capacity_ = kInline;
		return false;
	}
	capacity_ = units;
	return true;
}

void SLIBIUnicodeChooseDataDir() noexcept
{
	if (g_unicode.data_dir_chosen)
		return;
	/* ICU reads ICU_DATA by itself; only its absence needs a word. */
	const char *env = std::getenv("ICU_DATA");
	if (!env || !*env)
		u_setDataDirectory("/usr/lib");
	g_unicode.data_dir_chosen = true;
}

int SLIBIUnicodeFromUTF8(const char *sz, U16Buffer &out) noexcept
{
	size_t bytes = std::strlen(sz);
	if (bytes >= INT_MAX / 2)
		return ERR_SYSTEM;
	for (int attempt = 0; attempt < 2; attempt++) {
		UErrorCode err = U_ZERO_ERROR;
		int32_t len = 0;
		u_strFromUTF8(out.data(), out.capacity(), &len, sz, static_cast<int32_t>(bytes),
		              &err);
		if (U_SUCCESS(err) && len < out.capacity()) {
			out.length = len;
			return 0;
		}
		if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
			return ERR_SYSTEM;
		if (!out.Reserve(len + 1))
			return ERR_OUT_OF_MEMORY;
	}
	return ERR_SYSTEM;
}

int SLIBIUnicodeUpper16(const UChar *src, int len, U16Buffer &out) noexcept
{
	const char *locale = nullptr;
	if (SLIBUnicodeGetLocale(0, &locale) != 1)
		return ERR_NOT_FOUND;
	/* A result that exactly fills the buffer comes back unterminated with
	 * only a warning; it is grown then as for one that does not fit. */
	for (int attempt = 0; attempt < 2; attempt++) {
		UErrorCode err = U_ZERO_ERROR;
		int32_t need = u_strToUpper(out.data(), out.capacity(), src, len, locale, &err);
		if (U_SUCCESS(err) && need < out.capacity()) {
			out.length = need;
			return 0;
		}
		if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
			return ERR_SYSTEM;
		if (need >= INT_MAX - 1 || !out.Reserve(need + 1))
			return ERR_OUT_OF_MEMORY;
	}
	return ERR_SYSTEM;
}

int SLIBIUnicodeUpperFromUTF8(const char *sz, U16Buffer &out) noexcept
{
	U16Buffer text;
	int code = SLIBIUnicodeFromUTF8(sz, text);
	if (code)
		return code;
	return SLIBIUnicodeUpper16(text.data(), text.length, out);
}

int SLIBIUnicodeCaseCmp(const char *a, const char *b, int *code) noexcept
{
	UCollator *collator = SLIBUnicodeOpenCollator();
	if (!collator) {
		*code = 0; /* recorded by the opener */
		return -2;
	}
	U16Buffer upper_a, upper_b;
	if ((*code = SLIBIUnicodeUpperFromUTF8(a, upper_a)) != 0 ||
	    (*code = SLIBIUnicodeUpperFromUTF8(b, upper_b)) != 0)
		return -2;
	/* Explicit lengths: the collator never relies on a terminating 0. */
	switch (ucol_strcoll(collator, upper_a.data(), upper_a.length, upper_b.data(),
	                     upper_b.length)) {
	case UCOL_LESS:
		return -1;
	case UCOL_EQUAL:
		return 0;
	case UCOL_GREATER:
		return 1;
	}
	return 0;
}

bool SLIBIUnicodeIsUTF8(const char *sz) noexcept
{
	UErrorCode err = U_ZERO_ERROR;
	int32_t len = 0;
	u_strFromUTF8(nullptr, 0, &len, sz, -1, &err);
	return err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err);
}

} // namespace slib

#include "slib/unicode.h"

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_open_collator";
}

UCollator *SLIBUnicodeOpenCollator(void) noexcept
{
	if (slib::g_unicode.collator)
		return slib::g_unicode.collator;
	const char *locale = nullptr;
	if (SLIBUnicodeGetLocale(0, &locale) != 1)
		return nullptr;
	UErrorCode err = U_ZERO_ERROR;
	UCollator *collator = ucol_open(locale, &err);
	if (U_FAILURE(err)) {
		if (collator)
			ucol_close(collator);
		return SLIB_FAIL_NULL(ERR_OPEN_FAILED);
	}
	slib::g_unicode.collator = collator;
	return collator;
}

#include "slib/unicode.h"

#include "slibi/fail.h"
#include "unicode_internal.h"

namespace
{
constexpr char kSrc[] = "unicode_open_convertor";
}

UConverter *SLIBUnicodeOpenConvertor(int cp) noexcept
{
	if (cp < 0 || cp >= SLIB_CODEPAGE_COUNT)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	UConverter *&slot = slib::g_unicode.converters[cp];
	if (slot)
		return slot;
	slib::SLIBIUnicodeChooseDataDir();
	UErrorCode err = U_ZERO_ERROR;
	UConverter *conv = ucnv_open(slib::kConverterNames[cp], &err);
	if (U_FAILURE(err)) {
		if (conv)
			ucnv_close(conv);
		return SLIB_FAIL_NULL(ERR_OPEN_FAILED);
	}
	slot = conv;
	return conv;
}

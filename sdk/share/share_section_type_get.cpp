/* Whether a section of the settings file is reserved or a share. */
#include "qelo/share.h"

#include <initializer_list>

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "share_section_type_get";

/* Without case, in the C locale's sense: ASCII letters only. */
bool SameAscii(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
		char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
		if (x != y)
			return false;
	}
	return *a == *b;
}

} // namespace

int QELOShareSectionTypeGet(const char *szSection) noexcept
{
	if (!szSection)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	for (const char *reserved : {"global", "home", "printers"}) {
		if (SameAscii(szSection, reserved))
			return 1;
	}
	return 0;
}

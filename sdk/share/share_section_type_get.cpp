/* Whether a section of the settings file is reserved or a share. */
#include "qelo/share.h"

#include <initializer_list>
#include <strings.h>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "share_section_type_get";
}

int QELOShareSectionTypeGet(const char *szSection) noexcept
{
	if (!szSection)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* Without case in the C locale's sense (the library never sets another):
	 * ASCII letters only. */
	for (const char *reserved : {"global", "home", "printers"}) {
		if (strcasecmp(szSection, reserved) == 0)
			return 1;
	}
	return 0;
}

/* The name of a section header line. */
#include "qelo/share.h"

#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "share_parse_section_name";
} // namespace

int QELOShareParseSectionName(const char *szLine, char *szBuf, int cbBuf) noexcept
{
	if (!szLine || !szBuf || cbBuf <= 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *open = std::strchr(szLine, '[');
	const char *from = open ? open + 1 : szLine;
	size_t n = ::strnlen(from, static_cast<size_t>(cbBuf - 1));
	std::memcpy(szBuf, from, n);
	szBuf[n] = '\0';
	if (char *close = std::strrchr(szBuf, ']'))
		*close = '\0';
	return 0;
}

/* Trimming white space and one pair of enclosing quotes. */
#include "slib/str.h"

#include <cstring>

#include "slibi/fail.h"
#include "str_internal.h"

namespace
{
constexpr char kSrc[] = "str_trim_space";
} // namespace

int SLIBStrTrimSpace(char *szSrc, char *szDst) noexcept
{
	if (!szSrc)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	size_t len = std::strlen(szSrc);
	/* A destination inside the source would be overwritten while it is read. */
	if (szDst > szSrc && szDst <= szSrc + len)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!szDst)
		szDst = szSrc;

	std::string_view trimmed = slib::SLIBITrimView({szSrc, len});
	std::memmove(szDst, trimmed.data(), trimmed.size());
	szDst[trimmed.size()] = '\0';
	return static_cast<int>(trimmed.size());
}

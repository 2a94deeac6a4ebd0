/* Whether a line holds a key at the place the flags name. */
#include "slib/file.h"

#include <cstring>

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_line_match";
} // namespace

int SLIBFileLineMatch(const char *szLine, const char *szKey, int flags) noexcept
{
	if (!szLine) {
		SLIB_FAIL(ERR_BAD_PARAMETER);
		return 0;
	}
	slib::LineMatcher matcher;
	if (matcher.Init(szKey, flags) < 0)
		return 0;
	return matcher.Match(szLine) == 1;
}

/* Whether a line is a key=value line of a key. */
#include "slib/file.h"

#include <cstring>

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_line_key_match";
} // namespace

int SLIBFileLineKeyMatch(char *szLine, const char *szKey) noexcept
{
	if (!szLine || !szKey) {
		SLIB_FAIL(ERR_BAD_PARAMETER);
		return 0;
	}
	std::string_view line = szLine;
	if (slib::SLIBIIsCommentLine(line))
		return 0;
	slib::KeyLine k = slib::SLIBIParseKeyLine(line);
	/* Callers rely on the line being cut where its key ends. */
	char *end = szLine + (k.raw_key.data() - szLine) + k.raw_key.size();
	if (*end == '=')
		*end = '\0';
	return k.key == szKey;
}

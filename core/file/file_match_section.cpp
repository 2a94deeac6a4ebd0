/* Whether a line is the header of a named section. */
#include "slib/file.h"

#include <cctype>
#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "file_match_section";
} // namespace

int SLIBFileMatchSection(const char *szLine, int cchLine, const char *szName) noexcept
{
	if (!szLine || !szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	size_t name_len = std::strlen(szName);
	if (cchLine < 0 || size_t(cchLine) < name_len + 2 || szLine[0] != '[' ||
	    std::strncmp(szLine + 1, szName, name_len) != 0 || szLine[name_len + 1] != ']')
		return 0;
	/* A comment after the bracket makes the line no header of it. */
	for (int i = int(name_len) + 2; i < cchLine; i++)
		if (!std::isspace(static_cast<unsigned char>(szLine[i])))
			return 0;
	return 1;
}

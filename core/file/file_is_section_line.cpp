/* Whether a line is a section header "[...]". */
#include "slib/file.h"

#include <cctype>

int SLIBFileIsSectionLine(const char *szLine, int cchLine) noexcept
{
	if (!szLine || cchLine < 1 || szLine[0] != '[')
		return 0;
	/* The last byte that is not white space must close the bracket. */
	for (int i = cchLine - 1; i >= 1; i--) {
		if (szLine[i] == ']')
			return 1;
		if (!std::isspace(static_cast<unsigned char>(szLine[i])))
			return 0;
	}
	return 0;
}

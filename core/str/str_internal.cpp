/* Splitting texts into lists, shared by the string and key=value file modules. */
#include "str_internal.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "toolkit/raii.h"

namespace
{
constexpr char kSrc[] = "str_internal";
} // namespace

namespace slib
{

int SLIBIStrSplit(const char *szText, const char *szDelim, PSLIBSZLIST *ppList,
                  bool keep_empty) noexcept
{
	if (!szText || !szDelim || !ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The text may point into the list, which a push can move. */
	MallocPtr<char> copy{strdup(szText)};
	if (!copy)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);

	int pushed = 0;
	char *rest = copy.get();
	while (rest) {
		char *token = strsep(&rest, szDelim);
		if (!keep_empty && *token == '\0')
			continue;
		if (SLIBSzListPush(ppList, token) < 0)
			return -1;
		pushed++;
	}
	return pushed;
}

} // namespace slib

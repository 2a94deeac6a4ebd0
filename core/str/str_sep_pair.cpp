/* Splitting "key=value" into its trimmed key and value. */
#include "slib/str.h"

#include <cstring>

#include "slibi/fail.h"
#include "toolkit/raii.h"

namespace
{
constexpr char kSrc[] = "str_sep_pair";
} // namespace

int SLIBStrSepPair(const char *szText, PSLIBSZLIST *ppList) noexcept
{
	if (!szText || !ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::MallocPtr<char> copy{strdup(szText)};
	if (!copy)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);

	char *eq = std::strchr(copy.get(), '=');
	if (eq)
		*eq = '\0';
	if (SLIBStrTrimSpace(copy.get(), nullptr) <= 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (SLIBSzListPush(ppList, copy.get()) < 0)
		return -1;
	if (!eq)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	SLIBStrTrimSpace(eq + 1, nullptr);
	return SLIBSzListPush(ppList, eq + 1) < 0 ? -1 : 0;
}

#include "slib/list.h"

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "list_push";
}

int SLIBSzListPush(PSLIBSZLIST *ppList, const char *szItem) noexcept
{
	if (!ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return SLIBSzListInsert(ppList, static_cast<int>((*ppList)->nItem), szItem);
}

#include "slib/list.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "list_pop";
}

const char *SzSLIBSzListPop(PSLIBSZLIST pList) noexcept
{
	if (!pList)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	return SzSLIBSzListRemove(pList, static_cast<int>(pList->nItem) - 1);
}

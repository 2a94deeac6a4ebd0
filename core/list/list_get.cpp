#include "slib/list.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "list_get";
}

const char *SzSLIBSzListGet(const SLIBSZLIST *pList, int idx) noexcept
{
	if (!pList || idx < 0 || idx >= pList->nItem)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	return pList->rgszItem[idx];
}

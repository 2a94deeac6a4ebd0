#include "slib/list.h"

#include <cstring>

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_remove";
}

const char *SzSLIBSzListRemove(PSLIBSZLIST pList, int idx) noexcept
{
	if (!pList || idx < 0 || idx >= pList->nItem)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	char *taken = pList->rgszItem[idx];
	std::memmove(&pList->rgszItem[idx], &pList->rgszItem[idx + 1],
	             static_cast<size_t>(pList->nItem - idx - 1) * sizeof(char *));
	pList->nItem--;
	pList->cbFree += slib::kSlot;
	return taken;
}

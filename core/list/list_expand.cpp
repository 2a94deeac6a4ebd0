#include "slib/list.h"

#include <climits>
#include <cstring>

#include "core/internal/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_expand";
}

PSLIBSZLIST SLIBSzListExpand(PSLIBSZLIST pList) noexcept
{
	if (!pList)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	if (pList->cbSize > INT_MAX / 2)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	PSLIBSZLIST grown = PslSLIBSzListAlloc(static_cast<int>(pList->cbSize * 2));
	if (!grown)
		return nullptr;
	grown->sortType = pList->sortType;
	grown->nItem = pList->nItem;
	grown->cbFree -= pList->nItem * slib::kSlot;
	/* Only live items' strings are copied: removed items' bytes come back,
	 * and item 0's string ends at the block's end. */
	for (intptr_t i = 0; i < pList->nItem; i++) {
		const char *item = pList->rgszItem[i];
		grown->rgszItem[i] = slib::IsFiller(pList, item)
		                             ? grown->szEmpty
		                             : slib::SLIBIListPlace(grown, item, std::strlen(item));
	}
	SLIBSzListFree(pList);
	return grown;
}

#include "slib/list.h"

#include <cstring>

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_push";
}

int SLIBSzListPush(PSLIBSZLIST *ppList, const char *szItem) noexcept
{
	if (!ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	PSLIBSZLIST list = *ppList;
	/* Appending to an unsorted list with room for the string and its slot
	 * is what the insert does then, without its search and growth. */
	if (szItem && list->sortType != SZLIST_SORT_CASE && list->sortType != SZLIST_SORT_NOCASE) {
		size_t len = std::strlen(szItem);
		int64_t cost = slib::SLIBIListStringCost(list, len);
		intptr_t free = list->cbFree;
		if (free >= cost + slib::kSlot) {
			/* The header is written before the string is copied and not
			 * read after it: the copy may touch any byte of the block. */
			intptr_t n = list->nItem;
			char *placed = list->pchLow - cost;
			list->pchLow = placed;
			list->cbFree = free - cost - slib::kSlot;
			list->nItem = n + 1;
			list->rgszItem[n] = placed;
			std::memmove(placed, szItem, len);
			placed[len] = '\0';
			return static_cast<int>(n);
		}
	}
	return SLIBSzListInsert(ppList, static_cast<int>(list->nItem), szItem);
}

#include "slib/list.h"

#include <cstring>

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_insert";
}

int SLIBSzListInsert(PSLIBSZLIST *ppList, int idx, const char *szItem) noexcept
{
	if (!ppList || !*ppList || !szItem || idx < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	PSLIBSZLIST list = *ppList;
	int sort_type = static_cast<int>(list->sortType);
	int64_t pos = idx;
	if (sort_type == SZLIST_SORT_CASE || sort_type == SZLIST_SORT_NOCASE) {
		int found = slib::SLIBIListSearch(list, szItem, sort_type);
		pos = found >= 0 ? found : ~found;
	}

	/* 64-bit: an index far past the end asks for more than a block can
	 * hold, which growth refuses instead of wrapping. */
	size_t len = std::strlen(szItem);
	int64_t slots = pos < list->nItem ? 1 : pos - list->nItem + 1;
	slib::MallocPtr<char> copy;
	if (slib::SLIBIListMakeRoom(ppList, &szItem, len, slots * slib::kSlot, copy) != 0)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	list = *ppList;

	char *placed = slib::SLIBIListPlace(list, szItem, len);
	if (pos < list->nItem) {
		std::memmove(&list->rgszItem[pos + 1], &list->rgszItem[pos],
		             static_cast<size_t>(list->nItem - pos) * sizeof(char *));
		list->nItem++;
	} else {
		for (intptr_t i = list->nItem; i < pos; i++)
			list->rgszItem[i] = list->szEmpty;
		list->nItem = pos + 1;
	}
	list->cbFree -= slots * slib::kSlot;
	list->rgszItem[pos] = placed;
	return static_cast<int>(pos);
}

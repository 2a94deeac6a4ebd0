#include "slib/list.h"

#include <cstring>

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_set";
}

int SLIBSzListSet(PSLIBSZLIST *ppList, int idx, const char *szItem) noexcept
{
	if (!ppList || !*ppList || !szItem || idx < 0 || idx >= (*ppList)->nItem)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	PSLIBSZLIST list = *ppList;
	char *old = list->rgszItem[idx];
	size_t len = std::strlen(szItem);
	char *placed;
	/* A filler is never written over: it is the shared empty string. */
	if (!slib::IsFiller(list, old) && len <= std::strlen(old)) {
		std::memmove(old, szItem, len + 1);
		placed = old;
	} else {
		slib::MallocPtr<char> copy;
		if (slib::SLIBIListMakeRoom(ppList, &szItem, len, 0, copy) != 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		list = *ppList;
		placed = slib::SLIBIListPlace(list, szItem, len);
		list->rgszItem[idx] = placed;
	}

	int sort_type = static_cast<int>(list->sortType);
	if (sort_type != SZLIST_SORT_CASE && sort_type != SZLIST_SORT_NOCASE)
		return idx;
	slib::SLIBIListSortItems(list, sort_type);
	/* Found by identity: an equal neighbour would give another index. */
	for (intptr_t i = 0; i < list->nItem; i++) {
		if (list->rgszItem[i] == placed)
			return static_cast<int>(i);
	}
	return idx;
}

#include "slib/list.h"

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_sort";
}

int SLIBSzListSort(PSLIBSZLIST pList, int sortType) noexcept
{
	if (!pList)
		return 0;
	/* Insert, Find and the union know no other order. */
	if (!slib::IsKnownSortType(sortType))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* A sorted list is only retyped: the union marks a list unsorted while
	 * it appends to it and relies on the sort when the type comes back. */
	if (pList->sortType == SZLIST_SORT_NONE && sortType != SZLIST_SORT_NONE) {
		slib::SLIBIListCompact(pList);
		slib::SLIBIListSortItems(pList, sortType);
	}
	pList->sortType = sortType;
	return 0;
}

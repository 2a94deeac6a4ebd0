#include "slib/list.h"

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_find";
}

int SLIBSzListFind(const SLIBSZLIST *pList, const char *szItem) noexcept
{
	if (!pList || !szItem || pList->sortType == SZLIST_SORT_NOCASE)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (pList->sortType == SZLIST_SORT_CASE) {
		int found = slib::SLIBIListSearch(pList, szItem, SZLIST_SORT_CASE);
		return found >= 0 ? found : -1;
	}
	return slib::SLIBIListScan(pList, szItem, SZLIST_SORT_CASE);
}

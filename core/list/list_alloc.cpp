#include "slib/list.h"

#include <cstdlib>

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_alloc";
}

PSLIBSZLIST PslSLIBSzListAlloc(int cbSize) noexcept
{
	if (cbSize < SZLIST_MIN_SIZE)
		cbSize = SZLIST_MIN_SIZE;
	auto *list = static_cast<PSLIBSZLIST>(std::malloc(static_cast<size_t>(cbSize)));
	if (!list)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	list->cbSize = cbSize;
	list->nItem = 0;
	list->cbFree = cbSize - slib::kHeader;
	list->sortType = SZLIST_SORT_NONE;
	list->pchLow = slib::ListEnd(list);
	list->szEmpty = list->pchLow - 1;
	*list->szEmpty = '\0';
	return list;
}

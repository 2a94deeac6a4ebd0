/* The string list's block arithmetic, order and search. */
#include "list_internal.h"

#include <cstdlib>
#include <cstring>

#include "core/internal/fail.h"
#include "core/unicode/unicode_internal.h"

namespace slib
{

namespace
{
constexpr char kSrc[] = "list_internal";

int CompareCaseItems(const void *a, const void *b)
{
	return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

int CompareNoCaseItems(const void *a, const void *b)
{
	return SLIBIListCompare(SZLIST_SORT_NOCASE, *static_cast<char *const *>(a),
	                        *static_cast<char *const *>(b));
}

int Sign(int v)
{
	return (v > 0) - (v < 0);
}
} // namespace

bool SLIBIListOwns(const SLIBSZLIST *list, const char *p) noexcept
{
	auto base = reinterpret_cast<uintptr_t>(list);
	auto at = reinterpret_cast<uintptr_t>(p);
	return at >= base && at - base < static_cast<uintptr_t>(list->cbSize);
}

int64_t SLIBIListStringCost(const SLIBSZLIST *list, size_t len) noexcept
{
	int64_t cost = static_cast<int64_t>(len) + 1;
	if (len == 0 && list->pchLow == ListEnd(list))
		cost++; /* kept off the filler byte */
	return cost;
}

char *SLIBIListPlace(SLIBSZLIST *list, const char *sz, size_t len) noexcept
{
	int64_t cost = SLIBIListStringCost(list, len);
	list->pchLow -= cost;
	list->cbFree -= cost;
	/* memmove: sz may be a string of this very block. */
	std::memmove(list->pchLow, sz, len);
	list->pchLow[len] = '\0';
	return list->pchLow;
}

int SLIBIListReserve(PSLIBSZLIST *ppList, int64_t need) noexcept
{
	while ((*ppList)->cbFree < need) {
		PSLIBSZLIST grown = SLIBSzListExpand(*ppList);
		if (!grown)
			return -1;
		*ppList = grown;
	}
	return 0;
}

int SLIBIListMakeRoom(PSLIBSZLIST *ppList, const char **psz, size_t len, int64_t extra,
                      MallocPtr<char> &copy) noexcept
{
	/* The cost is taken again after growth: a re-lay can leave no string
	 * placed, which makes an empty string dearer by its guard byte. */
	for (;;) {
		int64_t need = SLIBIListStringCost(*ppList, len) + extra;
		if ((*ppList)->cbFree >= need)
			return 0;
		if (!copy && SLIBIListOwns(*ppList, *psz)) {
			copy.reset(strdup(*psz));
			if (!copy)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			*psz = copy.get();
		}
		if (SLIBIListReserve(ppList, need) != 0)
			return -1;
	}
}

int SLIBIListCompare(int sortType, const char *a, const char *b) noexcept
{
	if (sortType != SZLIST_SORT_NOCASE)
		return Sign(std::strcmp(a, b));
	int code = 0;
	int result = SLIBIUnicodeCaseCmp(a, b, &code);
	if (result != -2)
		return result;
	/* The compare's -2 is no order; sorting and searching need one. */
	bool a_ok = SLIBIUnicodeIsUTF8(a);
	bool b_ok = SLIBIUnicodeIsUTF8(b);
	if (a_ok != b_ok)
		return a_ok ? -1 : 1;
	return Sign(std::strcmp(a, b));
}

int SLIBIListSearch(const SLIBSZLIST *list, const char *sz, int sortType) noexcept
{
	int low = 0;
	int high = static_cast<int>(list->nItem) - 1;
	while (low <= high) {
		int mid = low + (high - low) / 2;
		int result = SLIBIListCompare(sortType, sz, list->rgszItem[mid]);
		if (result < 0)
			high = mid - 1;
		else if (result > 0)
			low = mid + 1;
		else
			return mid;
	}
	return ~low;
}

int SLIBIListScan(const SLIBSZLIST *list, const char *sz, int sortType) noexcept
{
	for (intptr_t i = 0; i < list->nItem; i++) {
		const char *item = list->rgszItem[i];
		if (!IsFiller(list, item) && SLIBIListCompare(sortType, sz, item) == 0)
			return static_cast<int>(i);
	}
	return -1;
}

void SLIBIListCompact(SLIBSZLIST *list) noexcept
{
	intptr_t kept = 0;
	for (intptr_t i = 0; i < list->nItem; i++) {
		if (!IsFiller(list, list->rgszItem[i]))
			list->rgszItem[kept++] = list->rgszItem[i];
	}
	list->cbFree += (list->nItem - kept) * kSlot;
	list->nItem = kept;
}

void SLIBIListSortItems(SLIBSZLIST *list, int sortType) noexcept
{
	if (list->nItem < 2)
		return;
	std::qsort(list->rgszItem, static_cast<size_t>(list->nItem), sizeof(char *),
	           sortType == SZLIST_SORT_NOCASE ? CompareNoCaseItems : CompareCaseItems);
}

} // namespace slib

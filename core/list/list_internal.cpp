/* The string list's block arithmetic, order and search. */
#include "list_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "unicode/unicode_internal.h"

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

/* Zero bytes in [p, end), eight at a time: a byte's low seven bits plus
 * 0x7F carry into its top bit unless they are all 0, so after or-ing the
 * byte itself in, only a zero byte has its top bit clear. The flags, moved
 * to each byte's low bit, are summed into the top byte by the multiply. */
size_t CountZeros(const char *p, const char *end)
{
	constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
	constexpr uint64_t kOnes = 0x0101010101010101ULL;
	size_t zeros = 0;
	for (; end - p >= 8; p += 8) {
		uint64_t x;
		std::memcpy(&x, p, 8);
		uint64_t flags = ~(((x & kLow) + kLow) | x | kLow) >> 7;
		zeros += size_t((flags * kOnes) >> 56);
	}
	for (; p < end; p++)
		zeros += *p == '\0';
	return zeros;
}

/* Points the items of grown at their strings moved to the new block's end,
 * when the live strings of list lie exactly as a re-lay would put them: in
 * item order down from the block's end, each right below the one before,
 * with no other bytes among them (pushes onto an unsorted list leave them
 * so). The lowest string byte then, or nullptr when they lie otherwise. */
const char *RebaseInOrder(const SLIBSZLIST *list, SLIBSZLIST *grown)
{
	const char *base = reinterpret_cast<const char *>(list);
	char *grown_base = reinterpret_cast<char *>(grown);
	intptr_t shift = grown->cbSize - list->cbSize;
	const char *end = ListEnd(list);
	const char *above = end;
	size_t strings = 0;
	for (intptr_t i = 0; i < list->nItem; i++) {
		const char *item = list->rgszItem[i];
		if (IsFiller(list, item)) {
			grown->rgszItem[i] = grown->szEmpty;
			continue;
		}
		/* Each string ends with the 0 just below the one above it... */
		if (item >= above || above[-1] != '\0')
			return nullptr;
		/* ... the first empty one sits above its guard byte ... */
		if (strings == 0 && *item == '\0') {
			if (item != end - 2)
				return nullptr;
			strings++;
		}
		strings++;
		above = item;
		grown->rgszItem[i] = grown_base + (item - base) + shift;
	}
	/* ... and no string holds a second 0, so none has bytes beyond its own. */
	return CountZeros(above, end) == strings ? above : nullptr;
}
} // namespace

bool SLIBIListOwns(const SLIBSZLIST *list, const char *p) noexcept
{
	auto base = reinterpret_cast<uintptr_t>(list);
	auto at = reinterpret_cast<uintptr_t>(p);
	return at >= base && at - base < static_cast<uintptr_t>(list->cbSize);
}

PSLIBSZLIST SLIBIListRelay(const SLIBSZLIST *list, int64_t cbSize) noexcept
{
	if (cbSize > INT_MAX)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	PSLIBSZLIST grown = PslSLIBSzListAlloc(static_cast<int>(cbSize));
	if (!grown)
		return nullptr;
	grown->sortType = list->sortType;
	grown->nItem = list->nItem;
	grown->cbFree -= list->nItem * kSlot;
	/* Mostly the strings already lie as the re-lay puts them: one block
	 * move then does it. */
	if (const char *low = RebaseInOrder(list, grown)) {
		auto bytes = static_cast<size_t>(ListEnd(list) - low);
		grown->pchLow -= bytes;
		grown->cbFree -= static_cast<intptr_t>(bytes);
		std::memcpy(grown->pchLow, low, bytes);
		return grown;
	}
	/* Only live items' strings are copied: removed items' bytes come back,
	 * and item 0's string ends at the block's end. */
	for (intptr_t i = 0; i < list->nItem; i++) {
		const char *item = list->rgszItem[i];
		grown->rgszItem[i] = IsFiller(list, item)
		                             ? grown->szEmpty
		                             : SLIBIListPlace(grown, item, std::strlen(item));
	}
	return grown;
}

int SLIBIListMakeRoom(PSLIBSZLIST *ppList, const char **psz, size_t len, int64_t extra,
                      MallocPtr<char> &copy) noexcept
{
	const SLIBSZLIST *old = *ppList;
	PSLIBSZLIST cur = *ppList;
	if (cur->cbFree >= SLIBIListStringCost(cur, len) + extra)
		return 0;
	/* Room that no block within INT_MAX can give is refused before any
	 * block is made for it. */
	int64_t largest = cur->cbSize;
	while (largest <= INT_MAX / 2)
		largest *= 2;
	if (largest - kHeader - cur->nItem * kSlot < static_cast<int64_t>(len) + 1 + extra)
		return -1;
	/* The cost is taken again after each re-lay: one can leave no string
	 * placed, which makes an empty string dearer by its guard byte. */
	while (cur->cbFree < SLIBIListStringCost(cur, len) + extra) {
		if (!copy && SLIBIListOwns(old, *psz)) {
			copy.reset(strdup(*psz));
			if (!copy)
				return -1;
			*psz = copy.get();
		}
		PSLIBSZLIST grown = SLIBIListRelay(cur, cur->cbSize * 2);
		if (cur != old)
			SLIBSzListFree(cur);
		if (!grown)
			return -1;
		cur = grown;
	}
	if (cur != old) {
		SLIBSzListFree(*ppList);
		*ppList = cur;
	}
	return 0;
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

/* Helpers shared by the string-list functions.
 *
 * Block layout (slib/list.h has the picture): a header of six machine
 * words, nItem item pointers, cbFree free bytes, the strings. Accounting:
 *
 *   cbFree = cbSize - kHeader - kSlot * nItem - (string bytes placed since
 *            the last re-lay, each with its 0)
 *
 * Removing an item gives back its slot only; the string bytes come back at
 * the next re-lay (growth), which copies only the strings of live items.
 * The last byte of the block (szEmpty) is the shared filler string. A real
 * empty string would land on it when it is the first string placed; it is
 * placed one byte lower instead (one byte of cost), so that no real item is
 * ever taken for a filler. */
#ifndef CORE_LIST_LIST_INTERNAL_H
#define CORE_LIST_LIST_INTERNAL_H

#include "slib/list.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "toolkit/raii.h"

namespace slib
{

static_assert(std::is_trivially_copyable_v<SLIBSZLIST>, "the block is copied byte by byte");
static_assert(sizeof(SLIBSZLIST) == 6 * sizeof(void *), "six machine words of header");
static_assert(offsetof(SLIBSZLIST, rgszItem) == sizeof(SLIBSZLIST), "items follow the header");

inline constexpr int64_t kHeader = sizeof(SLIBSZLIST);
inline constexpr int64_t kSlot = sizeof(char *);

inline char *ListEnd(const SLIBSZLIST *list)
{
	return reinterpret_cast<char *>(const_cast<SLIBSZLIST *>(list)) + list->cbSize;
}

inline bool IsFiller(const SLIBSZLIST *list, const char *item)
{
	return item == list->szEmpty;
}

/* Whether p lies inside the list's block (a string taken from the list). */
bool SLIBIListOwns(const SLIBSZLIST *list, const char *p) noexcept;

/* Bytes that placing a string of len bytes (without its 0) costs now. */
inline int64_t SLIBIListStringCost(const SLIBSZLIST *list, size_t len) noexcept
{
	int64_t cost = static_cast<int64_t>(len) + 1;
	if (len == 0 && list->pchLow == ListEnd(list))
		cost++; /* kept off the filler byte */
	return cost;
}
/* Copies the string below pchLow, lowers pchLow and cbFree by its cost and
 * returns the copy. The caller has made sure the cost fits in cbFree. */
inline char *SLIBIListPlace(SLIBSZLIST *list, const char *sz, size_t len) noexcept
{
	int64_t cost = SLIBIListStringCost(list, len);
	list->pchLow -= cost;
	list->cbFree -= cost;
	/* memmove: sz may be a string of this very block. */
	std::memmove(list->pchLow, sz, len);
	list->pchLow[len] = '\0';
	return list->pchLow;
}

/* A new block of cbSize bytes holding the items of list, whose strings are
 * laid out afresh; list itself is left as it is. NULL with
 * ERR_OUT_OF_MEMORY when cbSize is above INT_MAX or memory is short. */
PSLIBSZLIST SLIBIListRelay(const SLIBSZLIST *list, int64_t cbSize) noexcept;

/* Makes room for placing *psz (len bytes) plus extra bytes of item slots,
 * doubling the block until they fit. The block is replaced only once the
 * room is there: when growth is refused, *ppList is the block it was. When
 * growth is due and *psz is a string of the list, it is first copied into
 * copy and *psz pointed there, since growth frees the block it lies in. 0,
 * or -1 when memory is short (the caller records ERR_OUT_OF_MEMORY under
 * its own name). */
int SLIBIListMakeRoom(PSLIBSZLIST *ppList, const char **psz, size_t len, int64_t extra,
                      MallocPtr<char> &copy) noexcept;

/* Order of a sort type: strcmp for SZLIST_SORT_CASE; for SZLIST_SORT_NOCASE
 * the case-insensitive compare, made total: texts that are not UTF-8 come
 * after all others and among themselves in byte order. Records nothing. */
int SLIBIListCompare(int sortType, const char *a, const char *b) noexcept;

/* Binary search of sz over all items in the order of sortType: the index
 * of an equal item, or the bitwise complement of the insertion point. */
int SLIBIListSearch(const SLIBSZLIST *list, const char *sz, int sortType) noexcept;
/* Index of the first non-filler item equal to sz in that order (strcmp for
 * SZLIST_SORT_NONE), scanning from 0; -1 when none. */
int SLIBIListScan(const SLIBSZLIST *list, const char *sz, int sortType) noexcept;

/* Drops the filler items, keeping the others in order. */
void SLIBIListCompact(SLIBSZLIST *list) noexcept;
/* Sorts the item pointers in the order of sortType (1 or 16). */
void SLIBIListSortItems(SLIBSZLIST *list, int sortType) noexcept;

inline bool IsKnownSortType(intptr_t type)
{
	return type == SZLIST_SORT_NONE || type == SZLIST_SORT_CASE || type == SZLIST_SORT_NOCASE;
}

} // namespace slib

#endif

#include "slib/list.h"

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_or";

/* The list being built: A itself, whose every move is stored through the
 * caller's pointer at once (A stays the caller's valid list at each step),
 * or a new list. */
struct Builder {
	PSLIBSZLIST *ppListA;
	PSLIBSZLIST list;
	bool in_place;

	bool Push(const char *sz)
	{
		int rc = SLIBSzListPush(&list, sz);
		if (in_place)
			*ppListA = list;
		return rc >= 0;
	}
};

bool PushAll(Builder &r, const SLIBSZLIST *from)
{
	for (intptr_t i = 0; i < from->nItem; i++) {
		if (!slib::IsFiller(from, from->rgszItem[i]) && !r.Push(from->rgszItem[i]))
			return false;
	}
	return true;
}

/* B's items missing from A are added, each looked up in A as it was at the
 * start (new list) or as it grows (in place). */
bool BothUnsorted(Builder &r, const SLIBSZLIST *a, const SLIBSZLIST *b)
{
	if (!r.in_place && !PushAll(r, a))
		return false;
	for (intptr_t j = 0; j < b->nItem; j++) {
		const char *item = b->rgszItem[j];
		const SLIBSZLIST *search = r.in_place ? r.list : a;
		if (slib::IsFiller(b, item) ||
		    slib::SLIBIListScan(search, item, SZLIST_SORT_CASE) >= 0)
			continue;
		if (!r.Push(item))
			return false;
	}
	return true;
}

/* In place: A's items not in B, then B's; new list: B's, then A's not in B. */
bool OnlyBSorted(Builder &r, const SLIBSZLIST *a, const SLIBSZLIST *b)
{
	int type = static_cast<int>(b->sortType);
	intptr_t a_count = r.in_place ? r.list->nItem : a->nItem;
	if (!PushAll(r, b))
		return false;
	if (r.in_place) {
		for (intptr_t i = 0; i < a_count;) {
			if (slib::SLIBIListSearch(b, r.list->rgszItem[i], type) >= 0) {
				(void) SzSLIBSzListRemove(r.list, static_cast<int>(i));
				a_count--;
			} else {
				i++;
			}
		}
		return true;
	}
	for (intptr_t i = 0; i < a_count; i++) {
		const char *item = a->rgszItem[i];
		if (slib::IsFiller(a, item) || slib::SLIBIListSearch(b, item, type) >= 0)
			continue;
		if (!r.Push(item))
			return false;
	}
	return true;
}

/* A merge: an item held k times in A and m times in B ends up max(k, m)
 * times. In place, B's items are appended and the final sort sets them. */
bool BothSorted(Builder &r, const SLIBSZLIST *a, const SLIBSZLIST *b)
{
	int type = static_cast<int>(a->sortType);
	if (r.in_place)
		(void) SLIBSzListSort(r.list, SZLIST_SORT_NONE);
	intptr_t a_count = r.in_place ? r.list->nItem : a->nItem;
	intptr_t j = 0;
	for (intptr_t i = 0; i < a_count;) {
		const char *item = (r.in_place ? r.list : a)->rgszItem[i];
		int order = j < b->nItem ? slib::SLIBIListCompare(type, item, b->rgszItem[j]) : -1;
		if (order <= 0) {
			if (!r.in_place && !r.Push(item))
				return false;
			i++;
			j += order == 0;
		} else if (!r.Push(b->rgszItem[j++])) {
			return false;
		}
	}
	for (; j < b->nItem; j++) {
		if (!r.Push(b->rgszItem[j]))
			return false;
	}
	return SLIBSzListSort(r.list, type) == 0;
}

/* B's items missing from the result are added; in place A is sorted again,
 * a new list stays unsorted with A's items first. */
bool OnlyASorted(Builder &r, const SLIBSZLIST *a, const SLIBSZLIST *b)
{
	int type = static_cast<int>(a->sortType);
	if (r.in_place)
		(void) SLIBSzListSort(r.list, SZLIST_SORT_NONE);
	else if (!PushAll(r, a))
		return false;
	for (intptr_t j = 0; j < b->nItem; j++) {
		const char *item = b->rgszItem[j];
		if (slib::IsFiller(b, item) || slib::SLIBIListScan(r.list, item, type) >= 0)
			continue;
		if (!r.Push(item))
			return false;
	}
	return !r.in_place || SLIBSzListSort(r.list, type) == 0;
}
} // namespace

PSLIBSZLIST PslSLIBSzListOr(PSLIBSZLIST *ppListA, const SLIBSZLIST *pListB, int flags) noexcept
{
	if (!ppListA || !*ppListA || !pListB)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	PSLIBSZLIST a = *ppListA;
	intptr_t type_a = a->sortType;
	intptr_t type_b = pListB->sortType;
	if (!slib::IsKnownSortType(type_a) || !slib::IsKnownSortType(type_b) ||
	    (type_a && type_b && type_a != type_b))
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);

	Builder r{ppListA, a, !(flags & OP_LIST_NEW)};
	if (r.in_place) {
		slib::SLIBIListCompact(a);
		/* A with itself is A; pushing into A would free B under the walk. */
		if (pListB == a)
			return a;
	} else {
		int64_t size = (a->cbSize - a->cbFree) + (pListB->cbSize - pListB->cbFree);
		if (size > INT32_MAX)
			return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
		r.list = PslSLIBSzListAlloc(static_cast<int>(size));
		if (!r.list)
			return nullptr;
	}

	bool ok;
	if (!type_a)
		ok = !type_b ? BothUnsorted(r, a, pListB) : OnlyBSorted(r, a, pListB);
	else
		ok = type_b ? BothSorted(r, a, pListB) : OnlyASorted(r, a, pListB);
	if (!ok) {
		if (!r.in_place)
			SLIBSzListFree(r.list);
		return nullptr;
	}
	return r.list;
}

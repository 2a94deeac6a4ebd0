/* String lists: block layout and free bytes, growth, sort types, union. */
#include "slib/list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "slib/err.h"

namespace
{

constexpr intptr_t kHeader = 6 * sizeof(void *);
constexpr intptr_t kSlot = sizeof(void *);

std::vector<std::string> ItemsOf(const SLIBSZLIST *list)
{
	std::vector<std::string> out;
	for (int i = 0; i < list->nItem; i++)
		out.emplace_back(SzSLIBSzListGet(list, i));
	return out;
}

/* Owns a list; the pointer is passed by address to growing calls. */
struct List {
	PSLIBSZLIST p;
	explicit List(int size = 0) : p(PslSLIBSzListAlloc(size)) {}
	List(std::initializer_list<const char *> items, int sort = SZLIST_SORT_NONE)
	    : p(PslSLIBSzListAlloc(0))
	{
		for (const char *item : items)
			EXPECT_GE(SLIBSzListPush(&p, item), 0);
		p->sortType = sort;
	}
	~List() { SLIBSzListFree(p); }
	List(const List &) = delete;
	List &operator=(const List &) = delete;

	std::vector<std::string> Items() const { return ItemsOf(p); }
	char *End() const { return reinterpret_cast<char *>(p) + p->cbSize; }
};

using Items = std::vector<std::string>;

void ExpectBadParameter(long rc)
{
	EXPECT_EQ(rc, -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(SzListAlloc, SizesAndEmptyLayout)
{
	const struct {
		int asked, got;
	} cases[] = {{INT_MIN, 512}, {-1, 512}, {0, 512}, {100, 512}, {512, 512}, {4096, 4096}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.asked);
		List l(c.asked);
		ASSERT_NE(l.p, nullptr);
		EXPECT_EQ(l.p->cbSize, c.got);
		EXPECT_EQ(l.p->nItem, 0);
		EXPECT_EQ(l.p->cbFree, c.got - kHeader);
		EXPECT_EQ(l.p->sortType, SZLIST_SORT_NONE);
		EXPECT_EQ(l.p->pchLow, l.End());
		EXPECT_EQ(l.p->szEmpty, l.End() - 1);
		EXPECT_EQ(*l.p->szEmpty, '\0');
	}
}

TEST(SzListPush, StringsPackDownFromTheEnd)
{
	List l;
	EXPECT_EQ(SLIBSzListPush(&l.p, "a"), 0);
	EXPECT_EQ(SLIBSzListPush(&l.p, "bc"), 1);
	EXPECT_EQ(l.p->rgszItem[0], l.End() - 2); /* its 0 is the last byte */
	EXPECT_EQ(l.p->rgszItem[1], l.End() - 5);
	EXPECT_EQ(l.p->pchLow, l.p->rgszItem[1]);
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - 2 * kSlot - 2 - 3);
}

/* A stored empty string must never share the filler byte: sort and union
 * drop fillers, and would drop it with them. */
TEST(SzListPush, EmptyStringStoredFirstIsKept)
{
	List l;
	EXPECT_EQ(SLIBSzListPush(&l.p, ""), 0);
	EXPECT_NE(l.p->rgszItem[0], l.p->szEmpty);
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - kSlot - 2);
	EXPECT_EQ(SLIBSzListPush(&l.p, "x"), 1);
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_CASE), 0);
	EXPECT_EQ(l.Items(), (Items{"", "x"}));

	List b{"y"};
	EXPECT_EQ(PslSLIBSzListOr(&b.p, l.p, 0), b.p);
	EXPECT_EQ(b.Items(), (Items{"y", "", "x"}));
	/* Growth re-lays the empty string as item 0 and keeps it apart too. */
	PSLIBSZLIST grown = SLIBSzListExpand(l.p);
	ASSERT_NE(grown, nullptr);
	l.p = grown;
	EXPECT_NE(l.p->rgszItem[0], l.p->szEmpty);
	EXPECT_EQ(l.Items(), (Items{"", "x"}));
}

TEST(SzListPush, GrowthDoublesAndReclaimsRemovedStrings)
{
	List l;
	std::string chunk(99, 'c');
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(SLIBSzListPush(&l.p, (chunk + char('0' + i)).c_str()), i);
	EXPECT_EQ(SzSLIBSzListRemove(l.p, 1), chunk + '1');
	/* Removal gives back only the slot. */
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - 3 * kSlot - 4 * 101);
	EXPECT_EQ(SLIBSzListPush(&l.p, (chunk + '4').c_str()), 3);
	EXPECT_EQ(l.p->cbSize, 1024);
	EXPECT_EQ(l.p->cbFree, 1024 - kHeader - 4 * kSlot - 4 * 101);
	EXPECT_EQ(l.Items(), (Items{chunk + '0', chunk + '2', chunk + '3', chunk + '4'}));
	EXPECT_EQ(l.p->rgszItem[0], l.End() - 101);

	/* Free bytes exactly equal to the need are enough; one byte more
	 * grows the block. */
	List exact;
	std::string fits(512 - kHeader - kSlot - 1, 'e');
	EXPECT_EQ(SLIBSzListPush(&exact.p, fits.c_str()), 0);
	EXPECT_EQ(exact.p->cbSize, 512);
	EXPECT_EQ(exact.p->cbFree, 0);
	EXPECT_EQ(SLIBSzListPush(&exact.p, "x"), 1);
	EXPECT_EQ(exact.p->cbSize, 1024);

	/* One doubling is not enough for 2000 bytes: 512 -> 4096. */
	List big;
	std::string s(2000, 's');
	EXPECT_EQ(SLIBSzListPush(&big.p, s.c_str()), 0);
	EXPECT_EQ(big.p->cbSize, 4096);
	EXPECT_EQ(big.Items(), (Items{s}));
}

/* Growth lays the strings out in item order, each right below the one
 * before, whatever lay between them: moving an already ordered string area
 * in one block must give the same bytes as laying it out string by string. */
TEST(SzListExpand, LaysStringsOutInItemOrder)
{
	const struct {
		const char *name;
		void (*build)(PSLIBSZLIST *);
	} cases[] = {
	        {"Pushes",
	         [](PSLIBSZLIST *pp) {
		         SLIBSzListPush(pp, "a");
		         SLIBSzListPush(pp, "bc");
	         }},
	        {"FillersAndEmpty",
	         [](PSLIBSZLIST *pp) {
		         SLIBSzListInsert(pp, 2, "");
		         SLIBSzListPush(pp, "x");
	         }},
	        {"EmptyAfterRemoved",
	         [](PSLIBSZLIST *pp) {
		         SLIBSzListPush(pp, "a");
		         SzSLIBSzListPop(*pp);
		         SLIBSzListPush(pp, "");
	         }},
	        {"ShortenedInPlace",
	         [](PSLIBSZLIST *pp) {
		         SLIBSzListPush(pp, "hello");
		         SLIBSzListPush(pp, "x");
		         SLIBSzListSet(pp, 0, "hi");
	         }},
	        {"SortedInserts",
	         [](PSLIBSZLIST *pp) {
		         (*pp)->sortType = SZLIST_SORT_CASE;
		         SLIBSzListInsert(pp, 0, "b");
		         SLIBSzListInsert(pp, 0, "a");
	         }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		List l;
		c.build(&l.p);
		Items before = l.Items();
		PSLIBSZLIST grown = SLIBSzListExpand(l.p);
		ASSERT_NE(grown, nullptr);
		l.p = grown;
		EXPECT_EQ(l.Items(), before);
		char *at = l.End();
		for (int i = 0; i < l.p->nItem; i++) {
			char *item = l.p->rgszItem[i];
			if (item == l.p->szEmpty)
				continue;
			size_t len = std::strlen(item);
			at -= len + 1 + (len == 0 && at == l.End());
			EXPECT_EQ(item, at) << "item " << i;
		}
		EXPECT_EQ(l.p->pchLow, at);
		EXPECT_EQ(l.p->cbFree, at - reinterpret_cast<char *>(&l.p->rgszItem[l.p->nItem]));
	}
}

TEST(SzListInsert, PastTheEndFillsWithEmptyItems)
{
	List l;
	EXPECT_EQ(SLIBSzListInsert(&l.p, 5, "x"), 5);
	EXPECT_EQ(l.p->nItem, 6);
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - 6 * kSlot - 2);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(SzSLIBSzListGet(l.p, i), l.p->szEmpty);
		EXPECT_STREQ(SzSLIBSzListGet(l.p, i), "");
	}
	EXPECT_STREQ(SzSLIBSzListGet(l.p, 5), "x");
	/* Fillers are never found, a stored empty string is. */
	EXPECT_EQ(SLIBSzListFind(l.p, ""), -1);
	EXPECT_EQ(SLIBSzListPush(&l.p, ""), 6);
	EXPECT_EQ(SLIBSzListFind(l.p, ""), 6);
}

TEST(SzListInsert, HugeIndexIsRefusedWithoutWriting)
{
	List l{"a"};
	const SLIBSZLIST *block = l.p;
	/* The block that would hold the slots is larger than any list block. */
	for (int idx : {INT_MAX, INT_MAX / 16, int(INT_MAX / kSlot)}) {
		SCOPED_TRACE(idx);
		EXPECT_EQ(SLIBSzListInsert(&l.p, idx, "x"), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OUT_OF_MEMORY);
		EXPECT_STREQ(SLIBErrGetFile(), "list_insert");
		EXPECT_EQ(l.p, block);
		EXPECT_EQ(l.p->cbSize, 512);
		EXPECT_EQ(l.Items(), (Items{"a"}));
	}
}

/* Under the sanitizer build a string read after growth freed it fails. */
TEST(SzListInsert, ItemOfTheSameListSurvivesGrowth)
{
	List l;
	std::string s(100, 'q');
	ASSERT_EQ(SLIBSzListPush(&l.p, s.c_str()), 0);
	for (int i = 1; i < 12; i++)
		ASSERT_EQ(SLIBSzListPush(&l.p, SzSLIBSzListGet(l.p, 0)), i);
	ASSERT_EQ(SLIBSzListSet(&l.p, 0, (s + s + s + s + s).c_str()), 0);
	int before = static_cast<int>(l.p->cbSize);
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(SLIBSzListSet(&l.p, 1, SzSLIBSzListGet(l.p, 0)), 1);
	EXPECT_GT(l.p->cbSize, before);
	EXPECT_EQ(SzSLIBSzListGet(l.p, 1), s + s + s + s + s);
}

TEST(SzListInsert, SortedListIgnoresTheIndex)
{
	List l{{"a", "c"}, SZLIST_SORT_CASE};
	EXPECT_EQ(SLIBSzListInsert(&l.p, 0, "b"), 1);
	EXPECT_EQ(SLIBSzListInsert(&l.p, 7, "a"), 0);
	EXPECT_EQ(l.Items(), (Items{"a", "a", "b", "c"}));

	List n{{"apple", "Cherry"}, SZLIST_SORT_NOCASE};
	EXPECT_EQ(SLIBSzListUnshift(&n.p, "banana"), 1);
	/* Upper-cased and collated: ÄPFEL sorts by A, P, F before APPLE. */
	EXPECT_EQ(SLIBSzListPush(&n.p, "ÄPFEL"), 0);
	EXPECT_EQ(n.Items(), (Items{"ÄPFEL", "apple", "banana", "Cherry"}));
	EXPECT_EQ(SLIBSzListCaseFind(n.p, "CHERRY"), 3);
	EXPECT_EQ(SLIBSzListCaseFind(n.p, "äpfel"), 0);
	EXPECT_EQ(SLIBSzListCaseFind(n.p, "date"), -1);
}

TEST(SzList, BadArgumentsAndWrongSortTypes)
{
	List l{"a"};
	List empty;
	PSLIBSZLIST none = nullptr;
	ExpectBadParameter(SLIBSzListInsert(nullptr, 0, "x"));
	ExpectBadParameter(SLIBSzListInsert(&none, 0, "x"));
	ExpectBadParameter(SLIBSzListInsert(&l.p, -1, "x"));
	ExpectBadParameter(SLIBSzListPush(&l.p, nullptr));
	ExpectBadParameter(SLIBSzListSet(&l.p, 1, "x"));
	EXPECT_EQ(SzSLIBSzListGet(l.p, 1), nullptr);
	EXPECT_EQ(SzSLIBSzListRemove(l.p, 1), nullptr); /* index == count */
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBErrSetCode(0);
	EXPECT_EQ(SzSLIBSzListPop(empty.p), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBErrSetCode(0);
	EXPECT_EQ(SzSLIBSzListShift(empty.p), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(l.Items(), (Items{"a"}));

	List byte_order{{"a"}, SZLIST_SORT_CASE};
	List no_case{{"a"}, SZLIST_SORT_NOCASE};
	ExpectBadParameter(SLIBSzListFind(no_case.p, "a"));
	ExpectBadParameter(SLIBSzListCaseFind(byte_order.p, "a"));
	ExpectBadParameter(SLIBSzListSort(l.p, 2));
	EXPECT_EQ(l.p->sortType, SZLIST_SORT_NONE);
	EXPECT_EQ(SLIBSzListSort(nullptr, SZLIST_SORT_CASE), 0);
}

TEST(SzListRemove, ShiftPopAndRemoveAll)
{
	List l{"a", "b", "c", "d"};
	EXPECT_STREQ(SzSLIBSzListShift(l.p), "a");
	EXPECT_STREQ(SzSLIBSzListPop(l.p), "d");
	EXPECT_STREQ(SzSLIBSzListRemove(l.p, 1), "c");
	EXPECT_EQ(l.Items(), (Items{"b"}));
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - kSlot - 4 * 2);

	l.p->sortType = SZLIST_SORT_CASE;
	SLIBSzListRemoveAll(l.p);
	EXPECT_EQ(l.p->nItem, 0);
	EXPECT_EQ(l.p->pchLow, l.End());
	EXPECT_EQ(l.p->cbFree, 512 - kHeader);
	EXPECT_EQ(l.p->sortType, SZLIST_SORT_CASE);
	SLIBSzListRemoveAll(nullptr);
}

TEST(SzListSort, TypesFillersAndRetyping)
{
	List l{"b", "A", "a", "B"};
	ASSERT_EQ(SLIBSzListInsert(&l.p, 6, "c"), 6);
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_CASE), 0);
	EXPECT_EQ(l.Items(), (Items{"A", "B", "a", "b", "c"}));
	EXPECT_EQ(l.p->cbFree, 512 - kHeader - 5 * kSlot - 5 * 2);
	EXPECT_EQ(SLIBSzListFind(l.p, "a"), 2);
	EXPECT_EQ(SLIBSzListFind(l.p, "C"), -1);

	/* Retyping a sorted list moves nothing, not even to another order;
	 * once unsorted, the next type sorts it. */
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_NOCASE), 0);
	EXPECT_EQ(l.Items(), (Items{"A", "B", "a", "b", "c"}));
	EXPECT_EQ(l.p->sortType, SZLIST_SORT_NOCASE);
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_NONE), 0);
	EXPECT_EQ(l.Items(), (Items{"A", "B", "a", "b", "c"}));
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_NOCASE), 0);
	EXPECT_EQ(l.p->sortType, SZLIST_SORT_NOCASE);
	Items nocase = l.Items();
	EXPECT_EQ(nocase[4], "c");
	EXPECT_TRUE(nocase[0] + nocase[1] == "Aa" || nocase[0] + nocase[1] == "aA");

	List n{"b", "A", "straße", "B", "a", "STRASSE"};
	EXPECT_EQ(SLIBSzListSort(n.p, SZLIST_SORT_NOCASE), 0);
	Items sorted = n.Items();
	ASSERT_EQ(sorted.size(), 6u);
	EXPECT_TRUE(sorted[0] + sorted[1] == "Aa" || sorted[0] + sorted[1] == "aA");
	EXPECT_TRUE((sorted[4] == "straße" && sorted[5] == "STRASSE") ||
	            (sorted[4] == "STRASSE" && sorted[5] == "straße"));
}

/* Texts that are not UTF-8 cannot be case-compared; they still need a
 * place in the order, or sorting and searching go astray. */
TEST(SzListSort, TextsThatAreNotUtf8GoLastInByteOrder)
{
	List l{"\xff", "b", "\xfe", "A", "c", "\xc3"};
	EXPECT_EQ(SLIBSzListSort(l.p, SZLIST_SORT_NOCASE), 0);
	EXPECT_EQ(l.Items(), (Items{"A", "b", "c", "\xc3", "\xfe", "\xff"}));
	EXPECT_EQ(SLIBSzListCaseFind(l.p, "\xfe"), 4);
	EXPECT_EQ(SLIBSzListCaseFind(l.p, "B"), 1);
	EXPECT_EQ(SLIBSzListPush(&l.p, "\xd0"), 4);
	EXPECT_EQ(SLIBSzListPush(&l.p, "a"), 0);
}

TEST(SzListSet, InPlaceGrowthAndSortedPosition)
{
	List l{"abc", "de"};
	int free_before = static_cast<int>(l.p->cbFree);
	EXPECT_EQ(SLIBSzListSet(&l.p, 0, "xy"), 0);
	EXPECT_EQ(l.p->cbFree, free_before);
	/* An equal length is written in place too. */
	const char *de = SzSLIBSzListGet(l.p, 1);
	EXPECT_EQ(SLIBSzListSet(&l.p, 1, "fg"), 1);
	EXPECT_EQ(l.p->cbFree, free_before);
	EXPECT_EQ(SzSLIBSzListGet(l.p, 1), de);
	EXPECT_EQ(SLIBSzListSet(&l.p, 1, "longer"), 1);
	EXPECT_EQ(l.p->cbFree, free_before - 7);
	EXPECT_EQ(l.Items(), (Items{"xy", "longer"}));

	/* A full list grows for the longer string. */
	List full;
	std::string s(200, 'f');
	ASSERT_EQ(SLIBSzListPush(&full.p, s.c_str()), 0);
	ASSERT_EQ(SLIBSzListPush(&full.p, s.c_str()), 1);
	EXPECT_EQ(SLIBSzListSet(&full.p, 0, (s + s).c_str()), 0);
	EXPECT_EQ(full.p->cbSize, 1024);
	EXPECT_EQ(full.Items(), (Items{s + s, s}));

	List n{{"apple", "banana", "cherry"}, SZLIST_SORT_NOCASE};
	EXPECT_EQ(SLIBSzListSet(&n.p, 0, "Zucchini"), 2);
	EXPECT_EQ(n.Items(), (Items{"banana", "cherry", "Zucchini"}));
	/* A filler becomes a real empty item. */
	List f;
	ASSERT_EQ(SLIBSzListInsert(&f.p, 1, "x"), 1);
	EXPECT_EQ(SLIBSzListSet(&f.p, 0, ""), 0);
	EXPECT_NE(f.p->rgszItem[0], f.p->szEmpty);
}

struct OrCase {
	const char *name;
	std::initializer_list<const char *> a;
	int type_a;
	std::initializer_list<const char *> b;
	int type_b;
	int flags;
	Items want;
	int want_type;
};

TEST(SzListOr, SortTypesAndModes)
{
	const int N = SZLIST_SORT_NONE, C = SZLIST_SORT_CASE, I = SZLIST_SORT_NOCASE;
	const OrCase cases[] = {
	        {"UnsortedInPlace",
	         {"x", "y", "x"},
	         N,
	         {"z", "y", "z"},
	         N,
	         0,
	         {"x", "y", "x", "z"},
	         N},
	        {"UnsortedNew",
	         {"x", "y"},
	         N,
	         {"z", "y", "z"},
	         N,
	         OP_LIST_NEW,
	         {"x", "y", "z", "z"},
	         N},
	        {"SortedBInPlace", {"q", "b", "p"}, N, {"a", "b"}, C, 0, {"q", "p", "a", "b"}, N},
	        {"SortedBNew",
	         {"q", "b", "p"},
	         N,
	         {"a", "b"},
	         C,
	         OP_LIST_NEW,
	         {"a", "b", "q", "p"},
	         N},
	        {"MergeKeepsMaxCount",
	         {"a", "x"},
	         C,
	         {"b", "x", "x"},
	         C,
	         0,
	         {"a", "b", "x", "x"},
	         C},
	        {"MergeNew",
	         {"a", "c"},
	         C,
	         {"b", "c", "d"},
	         C,
	         OP_LIST_NEW,
	         {"a", "b", "c", "d"},
	         C},
	        {"MergeNoCase",
	         {"Apple", "cherry"},
	         I,
	         {"apple", "Banana"},
	         I,
	         0,
	         {"Apple", "Banana", "cherry"},
	         I},
	        {"SortedAInPlace", {"a", "c"}, C, {"d", "b", "c"}, N, 0, {"a", "b", "c", "d"}, C},
	        {"SortedANew",
	         {"a", "c"},
	         C,
	         {"d", "b", "c"},
	         N,
	         OP_LIST_NEW,
	         {"a", "c", "d", "b"},
	         N},
	        {"SortedANoCase", {"a", "c"}, I, {"C", "B"}, N, 0, {"a", "B", "c"}, I},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		List a(c.a, c.type_a), b(c.b, c.type_b);
		Items a_before = a.Items();
		PSLIBSZLIST r = PslSLIBSzListOr(&a.p, b.p, c.flags);
		ASSERT_NE(r, nullptr);
		List result;
		SLIBSzListFree(result.p);
		result.p = nullptr;
		if (c.flags & OP_LIST_NEW) {
			result.p = r;
			EXPECT_EQ(a.Items(), a_before);
		} else {
			EXPECT_EQ(r, a.p);
		}
		Items items = ItemsOf(r);
		EXPECT_EQ(items, c.want);
		EXPECT_EQ(r->sortType, c.want_type);
	}
}

TEST(SzListOr, RefusalsGrowthAndFillers)
{
	List a{{"a"}, SZLIST_SORT_CASE}, b{{"b"}, SZLIST_SORT_NOCASE};
	EXPECT_EQ(PslSLIBSzListOr(&a.p, b.p, 0), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(a.Items(), (Items{"a"}));
	EXPECT_EQ(PslSLIBSzListOr(&a.p, nullptr, 0), nullptr);

	/* Fillers of either list are not carried; A grows through its pointer. */
	List x;
	ASSERT_EQ(SLIBSzListInsert(&x.p, 2, "x"), 2);
	List y;
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(SLIBSzListPush(&y.p, ("item" + std::to_string(i)).c_str()), i);
	ASSERT_EQ(SLIBSzListInsert(&y.p, 42, "last"), 42);
	EXPECT_EQ(PslSLIBSzListOr(&x.p, y.p, 0), x.p);
	EXPECT_EQ(x.p->nItem, 42);
	EXPECT_EQ(x.p->cbSize, 1024);
	EXPECT_STREQ(SzSLIBSzListGet(x.p, 0), "x");
	EXPECT_STREQ(SzSLIBSzListGet(x.p, 41), "last");

	/* New mode: the new list is sized from both lists' used bytes. */
	List p{"a"}, q{"b"};
	List n;
	SLIBSzListFree(n.p);
	n.p = PslSLIBSzListOr(&p.p, q.p, OP_LIST_NEW);
	ASSERT_NE(n.p, nullptr);
	EXPECT_EQ(n.p->cbSize, 512);
	EXPECT_EQ(n.Items(), (Items{"a", "b"}));

	/* A list with itself is itself. */
	List self{"s", "t"};
	EXPECT_EQ(PslSLIBSzListOr(&self.p, self.p, 0), self.p);
	EXPECT_EQ(self.Items(), (Items{"s", "t"}));
}

} // namespace

/* slib/list.h - string lists held in one heap block.
 *
 * A list is one malloc'd block that describes itself:
 *
 *   +--------------------------------------------------+  block start
 *   | cbSize nItem cbFree sortType pchLow szEmpty      |  header, one machine word each
 *   | rgszItem[0] ... rgszItem[nItem - 1]              |  item pointers, growing up
 *   | free space (cbFree bytes)                        |
 *   | strings, each with its 0, packed down from the   |  pchLow = lowest string byte
 *   | end; the last byte of the block is always 0      |  szEmpty = that last byte
 *   +--------------------------------------------------+  block start + cbSize
 *
 * Every pointer of the block points inside it, so the block can be copied
 * whole and its pointers rebased (the record store keeps lists that way).
 * An item equal to szEmpty is a filler ("empty item") made by an insert
 * past the end; a stored empty string is a real item and never shares
 * szEmpty. Removing an item frees only its pointer slot; string bytes come
 * back when the list next grows, which lays the strings out again.
 *
 * Functions that may grow a list take the address of the caller's pointer:
 * growth moves everything into a block of twice the size, stores it through
 * that address and frees the old block, so any pointer into the old block
 * (a string from SzSLIBSzListGet, ...) dies. On failure the caller's pointer
 * holds the last good block, which stays a valid list. A string argument may
 * point into the list itself; it is copied before the list grows.
 *
 * Failures record a code in the error record (slib/err.h): null arguments
 * and negative indexes give ERR_BAD_PARAMETER with the failure value (-1 or
 * NULL) and change nothing; growth failures give ERR_OUT_OF_MEMORY. Sizes
 * stay below INT_MAX.
 */
#ifndef SLIB_LIST_H
#define SLIB_LIST_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Sort types: a sorted list stays sorted through inserts. */
#define SZLIST_SORT_NONE 0
#define SZLIST_SORT_CASE 1    /* byte order (strcmp) */
#define SZLIST_SORT_NOCASE 16 /* SLIBUnicodeUTF8StrCaseCmp order, see slib/unicode.h */

/* PslSLIBSzListOr: build the union in a new list, leaving A untouched. */
#define OP_LIST_NEW 0x1000

/* The smallest block a list is given. */
#define SZLIST_MIN_SIZE 512

typedef struct _SLIBSZLIST {
	intptr_t cbSize;   /* bytes of the whole block */
	intptr_t nItem;    /* items in rgszItem */
	intptr_t cbFree;   /* bytes between the item array and pchLow */
	intptr_t sortType; /* SZLIST_SORT_* */
	char *pchLow;      /* lowest byte used by a string; the block's end when none */
	char *szEmpty;     /* the block's last byte, always 0: the filler item */
	char *rgszItem[];  /* nItem pointers into the block */
} SLIBSZLIST, *PSLIBSZLIST;

/* ---- lifetime ---- */

/* A new empty unsorted list of max(cbSize, 512) bytes, owned by the caller
 * (SLIBSzListFree); NULL with ERR_OUT_OF_MEMORY (also for a negative size). */
PSLIBSZLIST PslSLIBSzListAlloc(int cbSize) SLIB_NOEXCEPT;
/* Frees the block; NULL is ignored. */
void SLIBSzListFree(PSLIBSZLIST pList) SLIB_NOEXCEPT;
/* Moves the list into a new block of twice the size, laying its strings out
 * again in item order (item 0's string ends at the block's end); returns
 * the new block and frees the old one. NULL with ERR_OUT_OF_MEMORY, the old
 * block then untouched (also when twice the size would pass INT_MAX). */
PSLIBSZLIST SLIBSzListExpand(PSLIBSZLIST pList) SLIB_NOEXCEPT;

/* ---- access ---- */

/* Item idx (0 <= idx < nItem), pointing into the block; "" (szEmpty) for a
 * filler. NULL with ERR_BAD_PARAMETER for a null list or a bad index. */
const char *SzSLIBSzListGet(const SLIBSZLIST *pList, int idx) SLIB_NOEXCEPT;

/* ---- growth ---- */

/* Places a copy of szItem at idx and returns the index it got, or -1.
 * A sorted list ignores idx and inserts at the sorted position (in front of
 * an equal item). On an unsorted list an idx past the end fills the gap
 * with filler items. ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY. */
int SLIBSzListInsert(PSLIBSZLIST *ppList, int idx, const char *szItem) SLIB_NOEXCEPT;
/* Insert at index nItem (appends to an unsorted list). */
int SLIBSzListPush(PSLIBSZLIST *ppList, const char *szItem) SLIB_NOEXCEPT;
/* Insert at index 0. */
int SLIBSzListUnshift(PSLIBSZLIST *ppList, const char *szItem) SLIB_NOEXCEPT;
/* Replaces item idx (0 <= idx < nItem) by a copy of szItem, in place when
 * it fits in the old string's bytes. A sorted list is sorted again; returns
 * the index at which the new string stands, or -1 (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY). */
int SLIBSzListSet(PSLIBSZLIST *ppList, int idx, const char *szItem) SLIB_NOEXCEPT;

/* ---- removal ---- */

/* Removes item idx and returns its string, which stays in the block until
 * the list grows or is freed. NULL with ERR_BAD_PARAMETER for a null or
 * empty list or a bad index. */
const char *SzSLIBSzListRemove(PSLIBSZLIST pList, int idx) SLIB_NOEXCEPT;
/* Remove of item 0. */
const char *SzSLIBSzListShift(PSLIBSZLIST pList) SLIB_NOEXCEPT;
/* Remove of the last item. */
const char *SzSLIBSzListPop(PSLIBSZLIST pList) SLIB_NOEXCEPT;
/* Empties the list in place (count 0, all string bytes free again); the
 * block, its size and the sort type stay. NULL is ignored. */
void SLIBSzListRemoveAll(PSLIBSZLIST pList) SLIB_NOEXCEPT;

/* ---- search and sort ---- */

/* Index of an item equal to szItem in byte order (binary search on a
 * SZLIST_SORT_CASE list, else the first match), or -1 when absent.
 * A SZLIST_SORT_NOCASE list is refused: -1 with ERR_BAD_PARAMETER. */
int SLIBSzListFind(const SLIBSZLIST *pList, const char *szItem) SLIB_NOEXCEPT;
/* The same, case-insensitively (SLIBUnicodeUTF8StrCaseCmp == 0); a
 * SZLIST_SORT_CASE list is refused: -1 with ERR_BAD_PARAMETER. */
int SLIBSzListCaseFind(const SLIBSZLIST *pList, const char *szItem) SLIB_NOEXCEPT;
/* Records sortType (SZLIST_SORT_NONE, _CASE or _NOCASE) as the list's sort
 * type. Only a list that is unsorted at the call is sorted (its fillers are
 * dropped first); a sorted list is just retyped. Texts that are not valid
 * UTF-8 sort after all others in SZLIST_SORT_NOCASE order, among themselves
 * in byte order. 0; a null list is ignored (0); another type gives -1 with
 * ERR_BAD_PARAMETER and changes nothing. */
int SLIBSzListSort(PSLIBSZLIST pList, int sortType) SLIB_NOEXCEPT;

/* ---- set operations ---- */

/* Union of A (*ppListA) and B without fillers. flags 0: built in A, whose
 * new block is stored through ppListA and returned; OP_LIST_NEW: a new list
 * owned by the caller, A untouched. Two sorted lists are merged (an item
 * held k times in A and m times in B is held max(k, m) times) and the result
 * keeps their type; otherwise B's items missing from A are added and the
 * result is unsorted unless A was sorted and built in place. NULL on failure:
 * ERR_BAD_PARAMETER (null arguments, two different sort types: A unchanged),
 * ERR_OUT_OF_MEMORY (in place A keeps the items added so far). */
PSLIBSZLIST PslSLIBSzListOr(PSLIBSZLIST *ppListA, const SLIBSZLIST *pListB,
                            int flags) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

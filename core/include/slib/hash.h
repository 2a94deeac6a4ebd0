/* slib/hash.h - string-to-string maps held in one heap block.
 *
 * A hash is one malloc'd block: a header, nBucket buckets {key, value} and a
 * string area into which each new pair is copied as key\0value\0, packed
 * upward. Open addressing with linear probing: a bucket with both pointers
 * null is empty and ends a probe; a null key with a value is a removed
 * bucket, which a probe passes and a store may reuse.
 *
 * The home bucket of a key is the sum, modulo 2^32, of its bytes read in
 * groups of four as little-endian 32-bit numbers (the last group padded
 * with zero bytes), modulo nBucket; the empty key lives in bucket 0. Keys
 * are listed in bucket order (index 0 up), and files written from a hash
 * carry their lines in that order, so bucket count, bucket function and
 * probing decide the line order of the files the system writes.
 *
 * Growth: a store that must make room moves the hash into a new block when
 * fewer than a quarter of the buckets are free (4n - 5 buckets: 31, 119,
 * 471, 1879, ...) or the string area is full, re-inserting the pairs in the
 * old bucket order. The new block is stored through the caller's pointer and
 * the old one freed: keys and values returned earlier die then. Replaced and
 * removed strings keep their bytes until such a move.
 */
#ifndef SLIB_HASH_H
#define SLIB_HASH_H

#include <stdint.h>
#include <stdio.h>

#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* Buckets of SLIBSzHashAlloc, and the least SLIBSzHashAllocator accepts:
 * with fewer the quarter-free rule would let the table fill up. */
#define SZHASH_DEFAULT_BUCKETS 31
#define SZHASH_MIN_BUCKETS 5
/* The least string area SLIBSzHashAlloc gives. */
#define SZHASH_MIN_SIZE 512

typedef struct _SLIBSZHASHBUCKET {
	char *szKey;   /* null: empty or removed */
	char *szValue; /* null with a null key: empty; never null with a key */
} SLIBSZHASHBUCKET;

typedef struct _SLIBSZHASH {
	intptr_t cbStrArea; /* bytes of the string area */
	intptr_t cbFree;    /* bytes of the string area not yet used */
	intptr_t nBucket;
	intptr_t nKey;               /* buckets in use */
	char *pchNext;               /* first unused byte of the string area */
	SLIBSZHASHBUCKET rgBucket[]; /* nBucket buckets, then the string area */
} SLIBSZHASH, *PSLIBSZHASH;

/* ---- lifetime ---- */

/* A new empty hash of nBucket buckets and a cbStrArea-byte string area,
 * owned by the caller (SLIBSzHashFree). NULL with ERR_BAD_PARAMETER for
 * fewer than SZHASH_MIN_BUCKETS buckets or a negative size, with
 * ERR_OUT_OF_MEMORY when the block cannot be had. */
PSLIBSZHASH SLIBSzHashAllocator(int nBucket, int cbStrArea) SLIB_NOEXCEPT;
/* SLIBSzHashAllocator(31, max(cbStrArea, 512)). */
PSLIBSZHASH SLIBSzHashAlloc(int cbStrArea) SLIB_NOEXCEPT;
/* Frees the block; NULL is allowed. */
void SLIBSzHashFree(PSLIBSZHASH pHash) SLIB_NOEXCEPT;

/* ---- access ---- */

/* Stores szKey=szValue, replacing the value of an existing key (in place when
 * the new value is not longer). Key and value may point into the hash.
 * Returns the key's bucket index in the block that holds the hash
 * afterwards. -1 without a code for a null address, hash, key or value;
 * -1 with ERR_OUT_OF_MEMORY when it cannot grow (the hash is unchanged). */
int SLIBSzHashSetValue(PSLIBSZHASH *ppHash, const char *szKey, const char *szValue) SLIB_NOEXCEPT;
/* The value of szKey, pointing into the block; NULL for a null hash or key
 * or an absent key (no code recorded). */
const char *SzSLIBSzHashGetValue(const SLIBSZHASH *pHash, const char *szKey) SLIB_NOEXCEPT;
/* Marks the key's bucket removed and returns its value, which stays in the
 * block until the hash moves; NULL as SzSLIBSzHashGetValue. */
const char *SzSLIBSzHashRemoveKey(PSLIBSZHASH pHash, const char *szKey) SLIB_NOEXCEPT;
/* Forgets every key in place: used buckets become removed ones, the whole
 * string area is free again. NULL is ignored. */
void SLIBSzHashRemoveAll(PSLIBSZHASH pHash) SLIB_NOEXCEPT;

/* ---- listing ---- */

/* Pushes every key, in bucket order, onto *ppList (SLIBSzListPush, which may
 * move the list) and returns the number of keys; with a null ppList only
 * counts. -1 for a null hash (ERR_BAD_PARAMETER) or a failed push (its code;
 * the list keeps the keys pushed before). */
int SLIBSzHashEnumKey(const SLIBSZHASH *pHash, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
/* Writes "[szSection]\n" when szSection is given, then each pair in bucket
 * order by szFormat (default "%s=%s\n"; a given one must hold "%s", then
 * '=', then "%s", then a line feed, in that order). Nothing is written and
 * -1 with ERR_BAD_PARAMETER comes back for a bad format, for a value holding
 * a line feed, or '"' when the format quotes values (has a '"' between its
 * '=' and the second "%s"), and for a key that a reader would not read back
 * as written (the rules of slib/file.h).
 * 0, or -1 with ERR_WRITE_FAILED (lines before the failure stay written). */
int SLIBSzHashHash2File(FILE *fp, const char *szSection, const SLIBSZHASH *pHash,
                        const char *szFormat) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

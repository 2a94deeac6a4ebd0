/* Helpers shared by the string-hash functions.
 *
 * Block layout:
 *
 *   header (five machine words) | nBucket x {szKey, szValue} | string area
 *
 * The string area holds each stored pair as key\0value\0, packed upward
 * from its start; pchNext is the first unused byte and cbFree the bytes
 * left. A replaced value that does not fit over the old one, and every
 * removed pair, leave their bytes behind until the hash moves. */
#ifndef CORE_HASH_INTERNAL_H
#define CORE_HASH_INTERNAL_H

#include "slib/hash.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace slib
{

static_assert(std::is_trivially_copyable_v<SLIBSZHASH>, "the block is plain data");
static_assert(sizeof(SLIBSZHASH) == 5 * sizeof(void *), "five machine words of header");
static_assert(sizeof(SLIBSZHASHBUCKET) == 2 * sizeof(void *), "a bucket is two pointers");

inline constexpr int64_t kHashHeader = sizeof(SLIBSZHASH);

inline char *StringArea(SLIBSZHASH *hash)
{
	return reinterpret_cast<char *>(&hash->rgBucket[hash->nBucket]);
}

inline bool InUse(const SLIBSZHASHBUCKET &bucket)
{
	return bucket.szKey != nullptr;
}

/* Home bucket of a key among n buckets: -1 for a null key or no buckets. */
int SLIBIHashHome(const char *key, intptr_t n) noexcept;
/* Bucket holding key, or -1. */
int SLIBIHashLookup(const SLIBSZHASH *hash, const char *key) noexcept;
/* Bucket in which key is to be stored: its own bucket when present, else a
 * free one on its probe path; -1 when the probe finds none. */
int SLIBIHashStoreSlot(const SLIBSZHASH *hash, const char *key) noexcept;
/* Copies key and value into the string area (room made by the caller) and
 * points a bucket that is not in use at them. */
void SLIBIHashStorePair(SLIBSZHASH *hash, int slot, const char *key, size_t key_len,
                        const char *value, size_t value_len) noexcept;
/* Makes room for need more string bytes, moving the hash into a bigger block
 * when the bucket or string rule asks for one (*ppHash replaced, old block
 * freed). 0, or -1 with ERR_OUT_OF_MEMORY (*ppHash unchanged). */
int SLIBIHashMakeRoom(PSLIBSZHASH *ppHash, int64_t need) noexcept;
/* Whether p lies inside the hash's block. */
bool SLIBIHashOwns(const SLIBSZHASH *hash, const char *p) noexcept;

/* ---- the rules of a written key=value line ----
 *
 * One set for every writer of such lines (SLIBSzHashHash2File and the
 * writers of slib/file.h): each gives 0, or -1 with ERR_BAD_PARAMETER. */

/* A caller's line format (NULL: "%s=%s\n", always good) holds "%s", then
 * '=', then "%s", then a line feed, and no conversion but these two and
 * "%%"; *quotes_value tells whether a '"' stands between the '=' and the
 * second "%s". */
int SLIBIKvCheckFormat(const char *szFormat, bool *quotes_value) noexcept;
/* A key that every reader reads back as itself: not empty, no '=', line
 * feed or carriage return in it, not a comment ('#', ';') or section ('[')
 * line, and no white space or enclosing quotes that the trimming of the
 * readers would take away. */
int SLIBIKvCheckKey(const char *szKey) noexcept;
/* A value, line or section name: no line feed, which would add a line of
 * the caller's making, and no '"' when it is a value that the format
 * quotes, which would end it early. */
int SLIBIKvCheckText(const char *sz, bool quoted) noexcept;
/* Every pair of pHash (may be NULL) passes the two checks above; with
 * empty_keys_ok an empty key passes too (its writer skips it). */
int SLIBIKvCheckHash(const SLIBSZHASH *pHash, bool quotes_value, bool empty_keys_ok) noexcept;

} // namespace slib

#endif

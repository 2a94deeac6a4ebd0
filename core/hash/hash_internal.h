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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

inline int64_t HashBlockSize(const SLIBSZHASH *hash)
{
	return kHashHeader + hash->nBucket * static_cast<int64_t>(sizeof(SLIBSZHASHBUCKET)) +
	       hash->cbStrArea;
}

/* ---- looking a key up (inline: a look-up of a small hash costs about as
 * much as a call) ---- */

/* A little-endian word at p, whatever the host. */
template <typename W>
[[gnu::always_inline]] inline uint64_t SLIBIHashLoad(const char *p)
{
	W w;
	std::memcpy(&w, p, sizeof(w));
	if constexpr (std::endian::native == std::endian::big)
		w = static_cast<W>(__builtin_bswap64(w) >> (64 - 8 * sizeof(W)));
	return w;
}

/* The bucket sum of a key of len bytes: its four-byte groups added,
 * little-endian whatever the host, since the bucket decides the line order
 * of written files; the last, shorter group is padded with zero bytes at
 * its high end. A word of eight bytes adds its two halves; the bytes past
 * the last whole word come from one word read back from the key's end
 * and shifted down, or, for a key under four bytes, with its 0 read as
 * the padding. */
[[gnu::always_inline]] inline uint32_t SLIBIHashKeySum(const char *key, size_t len)
{
	uint64_t sum = 0;
	size_t i = 0;
	for (; i + 8 <= len; i += 8) {
		uint64_t w = SLIBIHashLoad<uint64_t>(key + i);
		sum += w + (w >> 32);
	}
	size_t rest = len - i;
	if (len >= 8) {
		if (rest > 0) {
			uint64_t w = SLIBIHashLoad<uint64_t>(key + len - 8) >> (8 * (8 - rest));
			sum += w + (w >> 32);
		}
	} else if (len >= 4) {
		sum += SLIBIHashLoad<uint32_t>(key) +
		       (SLIBIHashLoad<uint32_t>(key + len - 4) >> (8 * (8 - len)));
	} else if (len > 0) {
		const auto *p = reinterpret_cast<const unsigned char *>(key);
		sum += uint32_t(p[0]) | uint32_t(p[1]) << 8 | (len > 1 ? uint32_t(p[2]) << 16 : 0);
	}
	return static_cast<uint32_t>(sum);
}

/* The home bucket: the sum modulo the bucket count. The counts that a hash
 * of the default size grows through are constants here, which the
 * compiler divides by without a divide instruction. */
[[gnu::always_inline]] inline int SLIBIHashHome(uint32_t sum, intptr_t n)
{
	switch (n) {
	case SZHASH_DEFAULT_BUCKETS:
		return static_cast<int>(sum % uint32_t{SZHASH_DEFAULT_BUCKETS});
	case 4 * SZHASH_DEFAULT_BUCKETS - 5:
		return static_cast<int>(sum % uint32_t{4 * SZHASH_DEFAULT_BUCKETS - 5});
	default:
		return static_cast<int>(sum % static_cast<uint32_t>(n));
	}
}

/* Whether the first and the last word of n bytes (sizeof(W) <= n <= 2 *
 * sizeof(W)) at a and b are equal, which covers all n. */
template <typename W>
[[gnu::always_inline]] inline bool EqualEnds(const char *a, const char *b, size_t n)
{
	W a0, a1, b0, b1;
	std::memcpy(&a0, a, sizeof(W));
	std::memcpy(&b0, b, sizeof(W));
	std::memcpy(&a1, a + n - sizeof(W), sizeof(W));
	std::memcpy(&b1, b + n - sizeof(W), sizeof(W));
	return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

/* Whether n (at least 1) bytes at a and b are equal. Keys are mostly
 * short: up to 16 bytes, two overlapping word compares do it without a
 * call. */
[[gnu::always_inline]] inline bool EqualBytes(const char *a, const char *b, size_t n)
{
	if (n >= 8 && n <= 16)
		return EqualEnds<uint64_t>(a, b, n);
	if (n >= 4 && n < 8)
		return EqualEnds<uint32_t>(a, b, n);
	return std::memcmp(a, b, n) == 0;
}

/* Whether stored keys equal a key of len bytes. Stored keys lie in the
 * block, which is all initialised: when len + 1 bytes from a stored key
 * stay inside it, one compare of the two including the key's 0 decides
 * (equal bytes up to that 0 make equal strings), without the byte-by-byte
 * search for the end of the stored one. */
class KeyCompare
{
public:
	KeyCompare(const SLIBSZHASH *hash, const char *key, size_t len)
	    : base_(reinterpret_cast<uintptr_t>(hash)), key_(key), len_(len)
	{
		/* Offsets below the limit have len + 1 bytes of the block from
		 * them on. */
		auto size = static_cast<uintptr_t>(HashBlockSize(hash));
		limit_ = size > len ? size - len : 0;
	}
	[[gnu::always_inline]] bool Equals(const char *stored) const
	{
		if (reinterpret_cast<uintptr_t>(stored) - base_ < limit_)
			return EqualBytes(stored, key_, len_ + 1);
		return std::strcmp(stored, key_) == 0;
	}

private:
	uintptr_t base_;
	uintptr_t limit_;
	const char *key_;
	size_t len_;
};

/* Bucket holding key, or -1 (also for a null key or no buckets). */
[[gnu::always_inline]] inline int SLIBIHashLookup(const SLIBSZHASH *hash, const char *key) noexcept
{
	if (!key || hash->nBucket <= 0)
		return -1;
	size_t len = std::strlen(key);
	int home = SLIBIHashHome(SLIBIHashKeySum(key, len), hash->nBucket);
	KeyCompare same(hash, key, len);
	int i = home;
	do {
		const SLIBSZHASHBUCKET &bucket = hash->rgBucket[i];
		if (!bucket.szKey && !bucket.szValue)
			return -1;
		if (bucket.szKey && same.Equals(bucket.szKey))
			return i;
		if (++i == hash->nBucket)
			i = 0;
	} while (i != home);
	return -1;
}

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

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
#ifndef CORE_HASH_HASH_INTERNAL_H
#define CORE_HASH_HASH_INTERNAL_H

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

/* sum % D for a constant D in two multiplications, one less dependent step
 * than the compiler's division by a constant: the low 64 bits of sum * M,
 * M = 2^64 / D rounded up, hold the fraction of sum / D, and that fraction
 * times D, its high 64 bits, is the remainder. Exact for every 32-bit sum. */
template <uint32_t D>
[[gnu::always_inline]] inline uint32_t RemainderBy(uint32_t sum)
{
#ifdef __SIZEOF_INT128__
	constexpr uint64_t M = UINT64_MAX / D + 1;
	uint64_t fraction = M * sum;
	return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * D) >> 64);
#else
	return sum % D; /* no 128-bit product on this processor */
#endif
}

/* The home bucket: the sum modulo the bucket count. The counts that a hash
 * of the default size grows through are constants here. */
[[gnu::always_inline]] inline int SLIBIHashHome(uint32_t sum, intptr_t n)
{
	switch (n) {
	case SZHASH_DEFAULT_BUCKETS:
		return static_cast<int>(RemainderBy<SZHASH_DEFAULT_BUCKETS>(sum));
	case 4 * SZHASH_DEFAULT_BUCKETS - 5:
		return static_cast<int>(RemainderBy<4 * SZHASH_DEFAULT_BUCKETS - 5>(sum));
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

/* Whether a stored key equals key, whose n - 1 bytes and 0 are to be
 * compared in full when whole, else up to the stored key's 0: the
 * compares that KeyCompare does not make with words. Out of line, so that
 * the look-up's common path saves no registers for a call. */
[[gnu::cold]] bool SLIBIHashKeysEqualSlow(const char *stored, const char *key, size_t n,
                                          bool whole) noexcept;

/* Whether stored keys equal a key of len bytes. Stored keys lie in the
 * block, which is all initialised: when len + 1 bytes from a stored key
 * stay inside it, one compare of the two including the key's 0 decides
 * (equal bytes up to that 0 make equal strings), without the byte-by-byte
 * search for the end of the stored one. Keys are mostly short: up to 15
 * bytes, two overlapping word compares do it without a call. */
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
		size_t n = len_ + 1;
		if (reinterpret_cast<uintptr_t>(stored) - base_ >= limit_)
			return SLIBIHashKeysEqualSlow(stored, key_, n, false);
		if (n >= 8 && n <= 16)
			return EqualEnds<uint64_t>(stored, key_, n);
		if (n >= 4 && n < 8)
			return EqualEnds<uint32_t>(stored, key_, n);
		return SLIBIHashKeysEqualSlow(stored, key_, n, true);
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
		if (bucket.szKey) {
			if (same.Equals(bucket.szKey))
				return i;
		} else if (!bucket.szValue) {
			return -1;
		}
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

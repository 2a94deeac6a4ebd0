/* The string hash's bucket function, probing and growth. */
#include "hash_internal.h"

#include <climits>
#include <cstring>

#include "slibi/fail.h"

namespace slib
{

namespace
{
constexpr char kSrc[] = "hash_internal";

} // namespace

bool SLIBIHashKeysEqualSlow(const char *stored, const char *key, size_t n, bool whole) noexcept
{
	return whole ? std::memcmp(stored, key, n) == 0 : std::strcmp(stored, key) == 0;
}

int SLIBIHashStoreSlot(const SLIBSZHASH *hash, const char *key) noexcept
{
	if (!key || hash->nBucket <= 0)
		return -1;
	size_t len = std::strlen(key);
	int home = SLIBIHashHome(SLIBIHashKeySum(key, len), hash->nBucket);
	KeyCompare same(hash, key, len);
	const SLIBSZHASHBUCKET &first = hash->rgBucket[home];
	if ((!first.szKey && !first.szValue) || (first.szKey && same.Equals(first.szKey)))
		return home;
	/* A removed home bucket is not reused itself: the probe goes on to find
	 * the key or the first free bucket after it. */
	int remembered = -1;
	for (int i = (home + 1) % static_cast<int>(hash->nBucket); i != home;
	     i = (i + 1) % static_cast<int>(hash->nBucket)) {
		const SLIBSZHASHBUCKET &bucket = hash->rgBucket[i];
		if (bucket.szKey && same.Equals(bucket.szKey))
			return i;
		if (!bucket.szKey && remembered < 0)
			remembered = i;
		if (!bucket.szKey && !bucket.szValue)
			break;
	}
	return remembered;
}

void SLIBIHashStorePair(SLIBSZHASH *hash, int slot, const char *key, size_t key_len,
                        const char *value, size_t value_len) noexcept
{
	char *at = hash->pchNext;
	std::memcpy(at, key, key_len + 1);
	std::memcpy(at + key_len + 1, value, value_len + 1);
	hash->rgBucket[slot] = {at, at + key_len + 1};
	int64_t used = static_cast<int64_t>(key_len + value_len) + 2;
	hash->pchNext += used;
	hash->cbFree -= used;
	hash->nKey++;
}

int SLIBIHashMakeRoom(PSLIBSZHASH *ppHash, int64_t need) noexcept
{
	SLIBSZHASH *old = *ppHash;
	int64_t n = old->nBucket;
	int64_t k = old->nKey;
	int64_t size = old->cbStrArea;

	/* Single precision, as the thresholds have always been computed: with
	 * 31 buckets the 25th key moves the hash to 119. */
	int64_t buckets = n;
	if (static_cast<float>(n - k) / static_cast<float>(n) < 0.25f)
		buckets = 4 * n - 5;
	int64_t area = size;
	if (!(old->cbFree > need)) {
		int64_t average = k > 0 ? static_cast<int64_t>(static_cast<float>(size) /
		                                               static_cast<float>(k))
		                        : need;
		area = size + need + average * (n - k);
	}
	if (buckets == n && area == size)
		return 0;
	if (buckets > INT_MAX || area > INT_MAX)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);

	PSLIBSZHASH grown = SLIBSzHashAllocator(static_cast<int>(buckets), static_cast<int>(area));
	if (!grown)
		return -1;
	/* Old bucket order: it decides where colliding keys land anew. */
	for (intptr_t i = 0; i < n; i++) {
		const SLIBSZHASHBUCKET &bucket = old->rgBucket[i];
		if (!InUse(bucket))
			continue;
		int slot = SLIBIHashStoreSlot(grown, bucket.szKey);
		SLIBIHashStorePair(grown, slot, bucket.szKey, std::strlen(bucket.szKey),
		                   bucket.szValue, std::strlen(bucket.szValue));
	}
	SLIBSzHashFree(old);
	*ppHash = grown;
	return 0;
}

bool SLIBIHashOwns(const SLIBSZHASH *hash, const char *p) noexcept
{
	auto base = reinterpret_cast<uintptr_t>(hash);
	auto at = reinterpret_cast<uintptr_t>(p);
	return at >= base && at - base < static_cast<uintptr_t>(HashBlockSize(hash));
}

} // namespace slib

#include "slib/hash.h"

#include <climits>
#include <cstdlib>

#include "slibi/fail.h"
#include "hash_internal.h"

namespace
{
constexpr char kSrc[] = "hash_allocator";
}

PSLIBSZHASH SLIBSzHashAllocator(int nBucket, int cbStrArea) noexcept
{
	/* With fewer buckets the quarter-free rule lets the table fill up, and a
	 * key would find no bucket at all. */
	if (nBucket < SZHASH_MIN_BUCKETS || cbStrArea < 0)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	int64_t size =
	        slib::kHashHeader +
	        static_cast<int64_t>(nBucket) * static_cast<int64_t>(sizeof(SLIBSZHASHBUCKET)) +
	        cbStrArea;
	if (size > INT_MAX)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	auto *hash = static_cast<PSLIBSZHASH>(std::calloc(1, static_cast<size_t>(size)));
	if (!hash)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	hash->cbStrArea = cbStrArea;
	hash->cbFree = cbStrArea;
	hash->nBucket = nBucket;
	hash->nKey = 0;
	hash->pchNext = slib::StringArea(hash);
	return hash;
}

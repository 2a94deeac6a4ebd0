#include "slib/hash.h"

PSLIBSZHASH SLIBSzHashAlloc(int cbStrArea) noexcept
{
	return SLIBSzHashAllocator(SZHASH_DEFAULT_BUCKETS,
	                           cbStrArea > SZHASH_MIN_SIZE ? cbStrArea : SZHASH_MIN_SIZE);
}

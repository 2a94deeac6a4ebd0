#include "slib/hash.h"

#include "hash_internal.h"

const char *SzSLIBSzHashRemoveKey(PSLIBSZHASH pHash, const char *szKey) noexcept
{
	if (!pHash || !szKey)
		return nullptr;
	int slot = slib::SLIBIHashLookup(pHash, szKey);
	if (slot < 0)
		return nullptr;
	/* The value pointer stays: it marks the bucket removed, so probes for
	 * keys stored past it go on. */
	pHash->rgBucket[slot].szKey = nullptr;
	pHash->nKey--;
	return pHash->rgBucket[slot].szValue;
}

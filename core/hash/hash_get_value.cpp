#include "slib/hash.h"

#include "hash_internal.h"

const char *SzSLIBSzHashGetValue(const SLIBSZHASH *pHash, const char *szKey) noexcept
{
	if (!pHash || !szKey)
		return nullptr;
	int slot = slib::SLIBIHashLookup(pHash, szKey);
	return slot < 0 ? nullptr : pHash->rgBucket[slot].szValue;
}

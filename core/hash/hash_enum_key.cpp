#include "slib/hash.h"

#include "slibi/fail.h"
#include "hash_internal.h"

namespace
{
constexpr char kSrc[] = "hash_enum_key";
}

int SLIBSzHashEnumKey(const SLIBSZHASH *pHash, PSLIBSZLIST *ppList) noexcept
{
	if (!pHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int count = 0;
	for (intptr_t i = 0; i < pHash->nBucket; i++) {
		const char *key = pHash->rgBucket[i].szKey;
		if (!key)
			continue;
		if (ppList && SLIBSzListPush(ppList, key) < 0)
			return -1;
		count++;
	}
	return count;
}

#include "slib/hash.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "hash_internal.h"

namespace
{
constexpr char kSrc[] = "hash_set_value";
}

int SLIBSzHashSetValue(PSLIBSZHASH *ppHash, const char *szKey, const char *szValue) noexcept
{
	if (!ppHash || !*ppHash || !szKey || !szValue)
		return -1;
	PSLIBSZHASH hash = *ppHash;
	int slot = slib::SLIBIHashStoreSlot(hash, szKey);
	bool replace = slot >= 0 && slib::InUse(hash->rgBucket[slot]);
	size_t key_len = std::strlen(szKey);
	size_t value_len = std::strlen(szValue);

	if (replace && value_len <= std::strlen(hash->rgBucket[slot].szValue)) {
		/* memmove: the value may be a string of this very hash. */
		std::memmove(hash->rgBucket[slot].szValue, szValue, value_len + 1);
		return slot;
	}

	/* Key and value may lie in this block, which a move frees: both are
	 * copied out first (key\0value\0 in one piece). */
	slib::MallocPtr<char> copy;
	if (slib::SLIBIHashOwns(hash, szKey) || slib::SLIBIHashOwns(hash, szValue)) {
		copy.reset(static_cast<char *>(std::malloc(key_len + value_len + 2)));
		if (!copy)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		std::memcpy(copy.get(), szKey, key_len + 1);
		std::memcpy(copy.get() + key_len + 1, szValue, value_len + 1);
		szKey = copy.get();
		szValue = copy.get() + key_len + 1;
	}

	int64_t need = static_cast<int64_t>(value_len) + 1;
	if (!replace)
		need += static_cast<int64_t>(key_len) + 1;
	if (slib::SLIBIHashMakeRoom(ppHash, need) != 0)
		return -1;
	if (*ppHash != hash) {
		hash = *ppHash;
		slot = slib::SLIBIHashStoreSlot(hash, szKey);
	}
	if (slot < 0)
		return SLIB_FAIL(ERR_SYSTEM);

	if (!replace) {
		slib::SLIBIHashStorePair(hash, slot, szKey, key_len, szValue, value_len);
		return slot;
	}
	std::memcpy(hash->pchNext, szValue, value_len + 1);
	hash->rgBucket[slot].szValue = hash->pchNext;
	hash->pchNext += need;
	hash->cbFree -= need;
	return slot;
}

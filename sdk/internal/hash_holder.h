/* A string hash owned by one call: freed on every path. The library's
 * functions that grow it take &p and may move it, so the holder keeps the
 * pointer itself rather than a copy. */
#ifndef SDK_INTERNAL_HASH_HOLDER_H
#define SDK_INTERNAL_HASH_HOLDER_H

#include "slib/hash.h"

namespace qelo
{

struct HashHolder {
	PSLIBSZHASH p = nullptr;

	explicit HashHolder(PSLIBSZHASH hash) : p(hash) {}
	HashHolder(const HashHolder &) = delete;
	HashHolder &operator=(const HashHolder &) = delete;
	~HashHolder() { SLIBSzHashFree(p); }
};

} // namespace qelo

#endif

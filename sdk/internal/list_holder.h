/* A string list owned by one call: freed on every path. The library's
 * functions that grow it take &p and may move it, so the holder keeps the
 * pointer itself rather than a copy. */
#ifndef SDK_INTERNAL_LIST_HOLDER_H
#define SDK_INTERNAL_LIST_HOLDER_H

#include "slib/list.h"

namespace qelo
{

struct ListHolder {
	PSLIBSZLIST p = nullptr;

	explicit ListHolder(PSLIBSZLIST list) : p(list) {}
	ListHolder(const ListHolder &) = delete;
	ListHolder &operator=(const ListHolder &) = delete;
	~ListHolder() { SLIBSzListFree(p); }
};

} // namespace qelo

#endif

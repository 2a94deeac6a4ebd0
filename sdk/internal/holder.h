/* A record, list or store handle owned by one call: released on every path
 * by the library's own release function, and only when there is one (the
 * share store's close records ERR_BAD_PARAMETER for NULL, which would
 * overwrite the error that left the handle NULL). Functions that fill or
 * grow a record take &p and may replace it, so the holder keeps the pointer
 * itself rather than a copy. */
#ifndef SDK_INTERNAL_HOLDER_H
#define SDK_INTERNAL_HOLDER_H

#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "slib/hash.h"
#include "slib/list.h"

namespace qelo
{

template <typename T, auto Release>
struct Holder {
	T *p = nullptr;

	Holder() = default;
	explicit Holder(T *q) : p(q) {}
	Holder(const Holder &) = delete;
	Holder &operator=(const Holder &) = delete;
	~Holder() { Reset(); }

	/* Releases the held pointer now. */
	void Reset()
	{
		if (p)
			Release(p);
		p = nullptr;
	}
};

using HashHolder = Holder<SLIBSZHASH, SLIBSzHashFree>;
using ListHolder = Holder<SLIBSZLIST, SLIBSzListFree>;
using UserHolder = Holder<QELOUSER, QELOUserFree>;
using GroupHolder = Holder<QELOGROUP, QELOGroupFree>;
using ShareHolder = Holder<QELOSHARE, QELOShareFree>;
using UserDbHolder = Holder<QELOUSERDB, QELOUserDBClose>;
using GroupDbHolder = Holder<QELOGROUPDB, QELOGroupDBClose>;
using ShareDbHolder = Holder<QELOSHAREDB, QELOShareDBClose>;

} // namespace qelo

#endif

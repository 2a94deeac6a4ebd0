/* The SDK's holders: the core's lists and hashes (slibi/holder.h) and the
 * SDK's own records and stores, each released by its own function on every
 * path (toolkit/raii.h). */
#ifndef SDK_INTERNAL_HOLDER_H
#define SDK_INTERNAL_HOLDER_H

#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "slibi/holder.h"
#include "toolkit/raii.h"

namespace qelo
{

using slib::HashHolder;
using slib::ListHolder;
using UserHolder = slib::Holder<QELOUSER, QELOUserFree>;
using GroupHolder = slib::Holder<QELOGROUP, QELOGroupFree>;
using ShareHolder = slib::Holder<QELOSHARE, QELOShareFree>;
using UserDbHolder = slib::Holder<QELOUSERDB, QELOUserDBClose>;
using GroupDbHolder = slib::Holder<QELOGROUPDB, QELOGroupDBClose>;
using ShareDbHolder = slib::Holder<QELOSHAREDB, QELOShareDBClose>;

} // namespace qelo

#endif

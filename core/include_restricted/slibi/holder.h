/* Holders of the core's string lists and hashes for the layers that use
 * them, so that each list or hash a call owns is freed once on every path
 * (toolkit/raii.h). */
#ifndef SLIBI_HOLDER_H
#define SLIBI_HOLDER_H

#include "slib/hash.h"
#include "slib/list.h"
#include "toolkit/raii.h"

namespace slib
{

using HashHolder = Holder<SLIBSZHASH, SLIBSzHashFree>;
using ListHolder = Holder<SLIBSZLIST, SLIBSzListFree>;

} // namespace slib

#endif

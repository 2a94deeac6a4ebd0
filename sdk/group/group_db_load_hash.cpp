/* Copying a tree of the group store into a string hash. */
#include "group_internal.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "group_db_load_hash";

int Store(void *ctx, const char *key, const char *text)
{
	return SLIBSzHashSetValue(static_cast<PSLIBSZHASH *>(ctx), key, text) < 0 ? -1 : 0;
}

} // namespace

int GroupDBLoadHash(PQELOBDB pTree, PSLIBSZHASH *ppHash) noexcept
{
	if (!pTree || !ppHash || !*ppHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return qelo::CacheWalk(pTree, Store, ppHash) == 0 ? 0 : -1;
}

/* Domain users named in the shares' write lists. */
#include "qelo/user.h"

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "user_push_duser_used";
} // namespace

/* The share store is not part of this build yet: it cannot be opened. */
int QELOUserPushDUserUsed(PSLIBSZLIST *ppList) noexcept
{
	if (!ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return SLIB_FAIL(ERR_OPEN_FAILED);
}

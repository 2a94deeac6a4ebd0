/* Creating, updating or renaming one user. */
#include "qelo/user.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "user_set";
} // namespace

int QELOUserSet(const char *szOldName, PQELOUSER pUser) noexcept
{
	if (!pUser)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return UserSetInternal(&szOldName, &pUser, 1);
}

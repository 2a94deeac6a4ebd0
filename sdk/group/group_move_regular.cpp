/* Freeing a name held by a regular group of an older system. */
#include "qeloi/group_move.h"

#include "slibi/fail.h"
#include "group_internal.h"

namespace
{
constexpr char kSrc[] = "group_move_regular";
} // namespace

int GroupMoveRegular(const char *szOldName, PQELOGROUP pGroup) noexcept
{
	if (!szOldName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return qelo::GroupSetInternal(szOldName, pGroup, 1);
}

/* Counting users by kind. */
#include "qelo/user.h"

#include "slibi/fail.h"
#include "internal/holder.h"

namespace
{
constexpr char kSrc[] = "user_total_num";
} // namespace

int QELOUserTotalNum(int fType) noexcept
{
	if (!(fType & (QELO_USER_ENUM_LOCAL | QELO_USER_ENUM_DOMAIN)))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ListHolder names(PslSLIBSzListAlloc(512));
	if (!names.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	return QELOUserEnum(&names.p, fType);
}

/* Whether a share is of one of the kinds asked for. */
#include "qelo/share.h"

#include "slibi/fail.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_enum_type_matched";
} // namespace

int QELOShareDBEnumTypeMatched(const QELOSHARE *pShare, int fKind) noexcept
{
	if (!pShare || !pShare->szName || fKind < 1 || fKind > 7)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return (qelo::SHAREIKindOf(pShare->szName) & fKind) ? 0 : -1;
}

#include "slib/list.h"

#include "slibi/fail.h"
#include "list_internal.h"

namespace
{
constexpr char kSrc[] = "list_expand";
}

PSLIBSZLIST SLIBSzListExpand(PSLIBSZLIST pList) noexcept
{
	if (!pList)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	PSLIBSZLIST grown = slib::SLIBIListRelay(pList, pList->cbSize * 2);
	if (!grown)
		return nullptr;
	SLIBSzListFree(pList);
	return grown;
}

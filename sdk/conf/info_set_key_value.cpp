#include "qelo/conf.h"

#include "slibi/fail.h"
#include "internal/qeloinfo.h"

namespace
{
constexpr char kSrc[] = "info_set_key_value";
}

int QELOINFOSetKeyValue(const char *szKey, const char *szValue) noexcept
{
	if (!szKey || !szValue)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return qelo::QELOIInfoSetKey(szKey, szValue) == 0 ? 0 : -1;
}

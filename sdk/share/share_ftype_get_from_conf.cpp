/* Access for everybody from a share section's "guest ok" and "writeable". */
#include "share_internal.h"

#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "share_ftype_get_from_conf";

bool Is(const char *value, const char *text)
{
	return value && std::strcmp(value, text) == 0;
}

} // namespace

int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable) noexcept
{
	if (Is(szGuestOk, "yes") && Is(szWriteable, "yes"))
		return QELO_SHARE_READ_WRITE;
	if (Is(szGuestOk, "yes") && Is(szWriteable, "no"))
		return QELO_SHARE_READ_ONLY;
	if (Is(szGuestOk, "no") && Is(szWriteable, "no"))
		return QELO_SHARE_NO_ACCESS;
	/* A pair the appliance never writes grants nobody guest access. */
	int code = (!szGuestOk || !szWriteable) ? ERR_BAD_PARAMETER : ERR_SYSTEM;
	SLIBErrSet(code, kSrc, __LINE__);
	QELO_LOG(LOG_ERR, "errno=%d unknown error!! guest ok = %s, writeable = %s", code,
	         szGuestOk ? szGuestOk : "NULL", szWriteable ? szWriteable : "NULL");
	return QELO_SHARE_NO_ACCESS;
}

#include "qelo/net.h"

#include <cstdio>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/qeloinfo.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "net_conf_set_mtu_value";
}

int QELONetConfSetMTUValue(const char *szMTU, const char *szIf) noexcept
{
	if (!szMTU || !szIf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The stored key is cut to 11 characters, as the appliance has always
	 * stored it: "bond0_mtu" fits, a long interface name does not. */
	char key[12];
	std::snprintf(key, sizeof(key), "%s_mtu", szIf);
	unsigned failed = qelo::QELOIInfoSetKey(key, szMTU);
	if (failed & qelo::kInfoNoLock)
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to lock qeloinfo(%X)", __FILE_NAME__,
		               __LINE__, SLIBErrGet());
	if (failed & qelo::kInfoNotWritten)
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", __FILE_NAME__,
		               __LINE__, SLIBErrGet());
	if (failed & qelo::kInfoNotUnlocked)
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to unlock qeloinfo(%X)", __FILE_NAME__,
		               __LINE__, SLIBErrGet());
	return failed ? -1 : 0;
}

/* The stage's edits of the system settings file: the MTU keys and
 * "eventtest". */
#include "config_internal.h"

#include <cstring>
#include <syslog.h>

#include "slib/err.h"
#include "slib/file.h"
#include "updt/status.h"

namespace updt::config
{

namespace
{

constexpr char kMtuValue[] = "MTUValue";
constexpr char kQuoted[] = "%s=\"%s\"\n";

} // namespace

void ConvertMTUValue()
{
	char value[32] = {};
	if (SLIBFileGetKeyValue(kQeloInfo, kMtuValue, value, sizeof(value), 0) <= 0)
		return;
	const char *converted = nullptr;
	if (strcmp(value, "4074") == 0)
		converted = "4000";
	else if (strcmp(value, "9000") == 0)
		converted = "8000";
	if (converted && SLIBFileSetKeyValue(kQeloInfo, kMtuValue, converted, kQuoted) < 0)
		UPDTStepError(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/qeloinfo.conf.",
		              __FILE_NAME__, __LINE__);
}

void CopyMTUValueToEth0()
{
	char value[32] = {};
	int found = SLIBFileGetKeyValue(kQeloInfo, kMtuValue, value, sizeof(value), 0);
	/* The old key goes only once its value is safe under the new one, or
	 * when there is none; an unreadable value stays where it is. */
	if (found < 0)
		return;
	if (found > 0 && SLIBFileSetKeyValue(kQeloInfo, "eth0_mtu", value, kQuoted) < 0) {
		UPDTStepError(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/qeloinfo.conf.",
		              __FILE_NAME__, __LINE__);
		return;
	}
	(void) SLIBFileRemoveKey(kQeloInfo, kMtuValue);
}

void RemoveEventTest()
{
	/* A file without the key is logged too, but is no failed step. */
	const int removed = SLIBFileRemoveKey(kQeloInfo, "eventtest");
	constexpr char kFormat[] = "%s:%d Fail to remove key [eventtest] from %s, qeloerr=[0x%04X]";
	if (removed < 0)
		UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, kQeloInfo,
		              static_cast<unsigned>(SLIBErrGet()));
	else if (removed == 0)
		syslog(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, kQeloInfo,
		       static_cast<unsigned>(SLIBErrGet()));
}

} // namespace updt::config

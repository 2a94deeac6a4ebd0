#include "updt/keep.h"

#include <cstring>
#include <string>
#include <syslog.h>

#include "keep_internal.h"
#include "qelo/net.h"
#include "slib/file.h"
#include "toolkit/paths.h"

using namespace updt::keep;

void UPDTPutBackEarlierMtu(const char *szDir) noexcept
{
	if (!szDir || szDir[0] != '/' || UseKeptDir(szDir) <= 0)
		return;
	char kept[16] = {}, now[16] = {};
	const bool found = RecordOfThisSystem() && RecordAsTaken() &&
	                   KeptKeyValue(slib::kQeloInfo, "eth0_mtu", kept, sizeof(kept)) > 0;
	LeaveKeptDir();
	/* Only the value the update lowered to is its own: any other is one
	 * the user set since, and stays. */
	if (!found || strcmp(kept, UPDT_RUN_MTU) == 0 ||
	    SLIBFileGetKeyValue(slib::kQeloInfo, "eth0_mtu", now, sizeof(now), 0) <= 0 ||
	    strcmp(now, UPDT_RUN_MTU) != 0)
		return;
	syslog(LOG_ERR, "%s(%d): the MTU an earlier update lowered goes back to %s", __func__,
	       __LINE__, kept);
	(void) QELONetSetMTUValue(kept, "eth0");
}

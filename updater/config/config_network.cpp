/* The stage's network conversions: the bond's MTU and its bonding mode. */
#include "config_internal.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "qelo/net.h"
#include "slib/file.h"
#include "updt/driver.h"
#include "updt/status.h"

namespace updt::config
{

void SetBond0MTU()
{
	char value[32] = {};
	/* While the run has eth0 lowered to 1500 the settings say so; the
	 * user's value is the one the driver saved and restores at the end. */
	if (gszSavedEth0Mtu[0] != '\0')
		(void) snprintf(value, sizeof(value), "%s", gszSavedEth0Mtu);
	else if (SLIBFileGetKeyValue(kQeloInfo, "eth0_mtu", value, sizeof(value), 0) <= 0)
		return;
	if (SLIBFileSetKeyValue(kQeloInfo, "bond0_mtu", value, "%s=\"%s\"\n") < 0)
		UPDTStepError(LOG_ERR, "%s:%d Failed to update [%s] in /etc/qeloinfo.conf.",
		              __FILE_NAME__, __LINE__, "bond0_mtu");
}

void ConvertBondMode()
{
	QELONETLINKAGGR aggr;
	if (QELONetLinkAggrGet("bond0", &aggr) < 0 || aggr.iMode != QELO_BOND_MODE_BALANCE_ALB)
		return;
	aggr.iMode = QELO_BOND_MODE_ACTIVE_BACKUP;
	if (QELONetLinkAggrSet(&aggr) < 0)
		UPDTStepError(LOG_ERR, "%s (%d) Failed to remove ALB", __FILE_NAME__, __LINE__);
}

} // namespace updt::config

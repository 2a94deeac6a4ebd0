/* The driver's calls into the system settings readers, the network layer and
 * the patch analysis. */
#include "driver_internal.h"

#include "qelo/conf.h"
#include "qelo/net.h"
#include "updt/analysis.h"

namespace updt
{

int CallIsLumetModel()
{
	return QELOIsLumetModel();
}

int CallAnalyzeWholeSystem()
{
	return ErrUPDTIAnalyze_WholeSystem();
}

int CallSetEth0Mtu(const char *mtu)
{
	return QELONetSetMTUValue(mtu, "eth0");
}

int CallConfSupportRaid()
{
	return QELOConfSupportRaid();
}

} // namespace updt

/* The driver's calls into the system settings readers, the network layer and
 * the patch analysis. */
#include "driver_internal.h"

namespace updt
{

int CallIsLumetModel()
{
	/* Not linked: the normal tables and the uptime rule apply. */
	LogNotLinked("QELOIsLumetModel");
	return kNotRun;
}

int CallAnalyzeWholeSystem()
{
	/* Not linked: the patch goes unexamined and no migration flag is set. */
	LogNotLinked("ErrUPDTIAnalyze_WholeSystem");
	return kNotRun;
}

int CallSetEth0Mtu(const char *mtu)
{
	(void) mtu;
	LogNotLinked("QELONetSetMTUValue");
	return kNotRun;
}

int CallConfSupportRaid()
{
	LogNotLinked("QELOConfSupportRaid");
	return kNotRun;
}

} // namespace updt

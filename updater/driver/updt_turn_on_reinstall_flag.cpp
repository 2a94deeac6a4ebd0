#include "updt/driver.h"

#include <syslog.h>

void UPDTTurnOnReinstallFlag(const char *szFunc) noexcept
{
	syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", szFunc, __LINE__);
}

#include "updt/driver.h"

#include "driver_internal.h"
#include "updt/config.h"
#include "updt/status.h"

int UPDTConfigurationStage(char *pStage, const char *szFunc, int fMediaSteps) noexcept
{
	UPDTTurnOnReinstallFlag(szFunc);
	UPDTSetProgress('P', 100);
	*pStage = 'C';
	UPDTSetProgress('C', 0);
	if (!gfGroupUpdate) {
		if (UPDTStopCode('C') != 0)
			return UPDT_ERROR_UPDATE_CONFIG;
		if (fMediaSteps)
			updt::CallMediaDatabaseSteps();
		if (UPDTStopCode('C') != 0 || UPDTUpdateConfig() == -1 || UPDTStopCode('C') != 0)
			return UPDT_ERROR_UPDATE_CONFIG;
	}
	UPDTSetProgress('C', 100);
	return 0;
}

#include "updt/driver.h"

int UPDTStopCode(char cStage) noexcept
{
	if (UPDTStopSignal() == 0)
		return 0;
	/* Nothing is written before the write begins: a stop there, also once
	 * the partitions are backed up, leaves the flash as a backup that did
	 * not end leaves it. */
	if (cStage == 'A' || cStage == 'P')
		return UPDT_ERROR_UPDATE_BACKUP;
	return UPDT_ERROR_UPDATE_CONFIG;
}

/* Letting the record of the update go once nothing of it is left to do. */
#include "updt/flash.h"

#include "flash_internal.h"

using namespace updt::flash;

void UPDTEndUpdateRecord(void) noexcept
{
	/* A set that stays (a rollback that failed) is the only copy of the
	 * flash as it was: its record stays with it. */
	if (CurrentRecord().patch.empty() || BackupComplete(CurrentRecord().backup))
		return;
	(void) DropUpdateRecord();
}

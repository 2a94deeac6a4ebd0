/* Whether the record of the update in progress is this update's own. */
#include "updt/flash.h"

#include "flash_internal.h"

using namespace updt::flash;

int UPDTIsRecordedUpdate(const char *szSettingsDir) noexcept
{
	return szSettingsDir && !CurrentRecord().patch.empty() &&
	                       CurrentRecord().settings == szSettingsDir &&
	                       CurrentRecord().backup == WorkPath(kBackupDir) &&
	                       CurrentRecord().patch == PatchDigest()
	               ? 1
	               : 0;
}

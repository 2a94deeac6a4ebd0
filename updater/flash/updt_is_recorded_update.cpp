/* Whether the record of the update in progress is this update's own. */
#include "updt/flash.h"

#include "flash_internal.h"

using namespace updt::flash;

int UPDTIsRecordedUpdate(const char *szSettingsDir) noexcept
{
	return szSettingsDir && !g_record.patch.empty() && g_record.settings == szSettingsDir &&
	                       g_record.backup == WorkPath(kBackupDir) &&
	                       g_record.patch == PatchDigest()
	               ? 1
	               : 0;
}

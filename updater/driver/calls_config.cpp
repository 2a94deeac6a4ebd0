/* The driver's calls into the migrations: before the flash is written and in
 * the configuration stage. */
#include "driver_internal.h"

#include "updt/config.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/flags.h"
#include "updt/migrate.h"
#include "slib/file.h"

namespace updt
{

int CallPreFlashMigrations()
{
	if (gfRecoverFISDirTable && RecoverFISDirTable_K4ZPlus_V284() < 0)
		return UPDT_ERROR_UPDATE_WRITE;

	/* The settings migrations that run before the flash, in their order;
	 * only the port cap can end the update. */
	if (gfCapFTPPassivePorts && UpdateFTPPassivePortRange() < 0)
		return UPDT_ERROR_UPDATE_FTP_PORTS;
	if (gfUpdateRsyncdConf)
		UpdateRsyncdConf();
	if (gfUpdateRsyncdSecrets)
		CheckAndUpdateRsyncdSecrets();
	if (gfUpdateSmmspGroup)
		CheckAndUpdateSmmspGroup();
	if (gfConvertUsbBackup)
		ConvertUsbBackupConfig();
	if (gfConvertNetBackupSets)
		UpdateNetBackupSets();
	if (gfUpdateCodepageKey) {
		UpdateCodepageKey("codepage");
		UpdateCodepageKey("codepage_mediaservice");
		(void) SLIBFileRemoveKey("/etc/qeloinfo.conf", "codepage_apple");
	}
	return 0;
}

void CallMediaDatabaseSteps()
{
	if (gfChmodPhotoEaDir)
		LogNotLinked("photo thumbnail-directory mode change");
	if (gfUpdatePhotoDB > 0 || gfDropMediaServerDB == 1 || gfDumpPgsqlDatabases == 1) {
		/* The database server runs only for the media-database steps. */
		LogNotLinked("database server start");
		LogNotLinked("UpdatePhotoDB");
	}
}

int CallUpdateConfig()
{
	return UPDTUpdateConfig();
}

} // namespace updt

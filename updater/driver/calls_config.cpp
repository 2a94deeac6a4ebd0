/* The driver's calls into the migrations: before the flash is written and in
 * the configuration stage. */
#include "driver_internal.h"

#include <syslog.h>

#include "slib/file.h"
#include "slib/proc.h"
#include "toolkit/paths.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/flags.h"
#include "updt/mediadb.h"
#include "updt/migrate.h"
#include "updt/status.h"

namespace updt
{

int CallPreFlashMigrations()
{
	if (gfRecoverFISDirTable && RecoverFISDirTable_K4ZPlus_V284() < 0)
		return UPDT_ERROR_UPDATE_WRITE;

	/* The settings migrations that run before the flash, in their order;
	 * only the port cap can end the update. The others' failures are
	 * logged, and each failed one is named in the update log. */
	if (gfCapFTPPassivePorts && UpdateFTPPassivePortRange() < 0)
		return UPDT_ERROR_UPDATE_FTP_PORTS;
	if (gfUpdateRsyncdConf)
		RunStep("UpdateRsyncdConf", UpdateRsyncdConf);
	if (gfUpdateRsyncdSecrets)
		RunStep("CheckAndUpdateRsyncdSecrets", CheckAndUpdateRsyncdSecrets);
	if (gfUpdateSmmspGroup)
		RunStep("CheckAndUpdateSmmspGroup", CheckAndUpdateSmmspGroup);
	if (gfConvertUsbBackup)
		RunStep("ConvertUsbBackupConfig", ConvertUsbBackupConfig);
	if (gfConvertNetBackupSets)
		RunStep("UpdateNetBackupSets", UpdateNetBackupSets);
	if (gfUpdateCodepageKey)
		RunStep("UpdateCodepageKey", [] {
			UpdateCodepageKey("codepage");
			UpdateCodepageKey("codepage_mediaservice");
			(void) SLIBFileRemoveKey(slib::kQeloInfo, "codepage_apple");
		});
	return 0;
}

void CallMediaDatabaseSteps()
{
	if (gfChmodPhotoEaDir != 0)
		(void) UPDTExecute("/usr/bin/find /var/services/photo/ -type d -name @eaDir -exec "
		                   "/bin/chmod -R 777 \"{}\" \\;");
	if (gfUpdatePhotoDB > 0 || gfDropMediaServerDB == 1 || gfDumpPgsqlDatabases == 1) {
		/* The database server runs only for the media-database steps. A
		 * failing start script shows as a status other than 0. */
		int ret = SLIBProcExec("/usr/qelo/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr,
		                       nullptr);
		if (ret != 0)
			syslog(LOG_ERR, "%s: %d: failed to start postgre database.", __FILE_NAME__,
			       __LINE__);
		(void) UpdatePhotoDB();
	}
}

} // namespace updt

/* The driver's calls into the migrations: before the flash is written and in
 * the configuration stage. */
#include "driver_internal.h"

#include "updt/config.h"
#include "updt/flags.h"

namespace updt
{

int CallPreFlashMigrations()
{
	LogNotLinked("pre-flash migrations");
	return kNotRun;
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

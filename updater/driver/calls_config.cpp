/* The driver's calls into the migrations: before the flash is written and in
 * the configuration stage. */
#include "driver_internal.h"

namespace updt
{

int CallPreFlashMigrations()
{
	LogNotLinked("pre-flash migrations");
	return kNotRun;
}

void CallMediaDatabaseSteps()
{
	LogNotLinked("UpdatePhotoDB");
}

int CallUpdateConfig()
{
	LogNotLinked("UPDTUpdateConfig");
	return kNotRun;
}

} // namespace updt

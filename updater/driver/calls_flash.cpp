/* The driver's calls into the flash procedures: the partition tables, the
 * choice between whole-flash and FIS-directory devices, the write and the
 * rollback. */
#include "driver_internal.h"

#include "updt/driver.h"

namespace updt
{

void CallSelectTables(bool single_disk)
{
	(void) single_disk;
	LogNotLinked("UPDT partition tables");
}

int CallChooseProcedure()
{
	/* Not linked: the driver stops here with nothing written. */
	LogNotLinked("QELOMTDIsMSys");
	return kNotRun;
}

int CallMSysUpdate(char *stage)
{
	(void) stage;
	LogNotLinked("UPDTMSysUpdate");
	return UPDT_ERROR_UPDATE_WRITE;
}

int CallWriteFisFlash(Run &run)
{
	(void) run;
	LogNotLinked("UPDTDoPatch");
	return UPDT_ERROR_UPDATE_WRITE;
}

int CallRollBack(Run &run)
{
	(void) run;
	LogNotLinked("UPDTRollBack");
	return -1;
}

} // namespace updt

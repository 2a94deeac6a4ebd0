/* Removing the backup directories once they are no longer needed. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

void UPDTRemoveBackup(int fKeep, int fSuccess) noexcept
{
	std::string cmd = "/bin/rm -rf " + Quote(WorkPath(kBackupDir));
	if (fKeep) {
		syslog(LOG_ERR, "%s(%d): the partition backups are kept in %s", __func__, __LINE__,
		       WorkPath(kBackupDir).c_str());
		return;
	}
	/* A backup kept from an earlier failed run goes only once this run
	 * has updated the flash. */
	if (fSuccess)
		cmd += " " + Quote(WorkPath(kKeptBackupDir));
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	(void) Execute(cmd);
}

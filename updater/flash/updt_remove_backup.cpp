/* Removing the backup directories once they are no longer needed. */
#include "updt/flash.h"

#include <syslog.h>
#include <unistd.h>

#include "flash_internal.h"
#include "command/command_internal.h"
#include "updt/status.h"
#include "updt/driver.h"

using namespace updt::flash;
using updt::ExecuteBounded;
using updt::ShellQuote;

void UPDTRemoveBackup(int fKeep, int fSuccess) noexcept
{
	std::string backup = WorkPath(kBackupDir);
	std::string cmd = "/bin/rm -rf " + ShellQuote(backup);
	/* A group update makes no backup: one found here was kept by an earlier
	 * failed run, and a failed write of this run does not make it useless. */
	bool earlier = gfGroupUpdate && !fSuccess;
	if (earlier && access(backup.c_str(), F_OK) != 0)
		return;
	if (earlier) {
		syslog(LOG_ERR, "%s(%d): the partition backups are kept in %s", __func__, __LINE__,
		       backup.c_str());
		return;
	}
	if (fKeep) {
		/* The user must learn that the flash is not as it was, and where
		 * its old contents are. */
		std::string where = backup;
		if (BackupComplete(WorkPath(kKeptBackupDir)))
			where = WorkPath(kKeptBackupDir) +
			        " (from before the earlier failed run) and " + backup;
		std::string line =
		        "The partitions could not be restored! Their backups are kept in " + where;
		syslog(LOG_ERR, "%s(%d): %s", __func__, __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
		return;
	}
	/* A backup kept from an earlier failed run goes only once this run
	 * has updated the flash. Each set loses its marker first: one that a
	 * power cut leaves half removed is then never restored from. */
	if (!UnmarkBackup(backup))
		return;
	if (fSuccess) {
		if (!UnmarkBackup(WorkPath(kKeptBackupDir)))
			return;
		cmd += " " + ShellQuote(WorkPath(kKeptBackupDir));
	}
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	(void) ExecuteBounded(cmd);
}

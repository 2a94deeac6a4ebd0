/* Restoring a whole-flash device from the backups. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "command/command_internal.h"
#include "updt/driver.h"
#include "updt/status.h"

using namespace updt::flash;

int UPDTMSysRollBack(const QELOFISENTRY *pEntries, int count, int fRepartition) noexcept
{
	if (!pEntries || count < gcPatchInfo || gcPatchInfo != UPDT_MAX_ROWS) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	bool needed = fRepartition == 1;
	for (int i = 0; i < gcPatchInfo; ++i)
		needed = needed || g_touched[i];
	/* Only a finished set holds every partition as it was. */
	if (needed && !BackupComplete(WorkPath(kBackupDir))) {
		syslog(LOG_ERR, "%s(%d): no complete backup in %s", __func__, __LINE__,
		       WorkPath(kBackupDir).c_str());
		return -1;
	}
	if (fRepartition == 1) {
		uint32_t sizes[UPDT_MAX_ROWS];
		int32_t counts[UPDT_MAX_ROWS];
		for (int i = 0; i < UPDT_MAX_ROWS; ++i)
			sizes[i] = pEntries[i].size;
		MSysCounts(sizes, counts);
		if (UPDTMSysFormat(counts, UPDT_MAX_ROWS) < 0) {
			syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
			return -1;
		}
	}
	/* After a re-partition every partition is restored; otherwise only those
	 * the write reached. Every one is tried. */
	int result = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (fRepartition != 1 && !g_touched[i])
			continue;
		if (UPDTStopSignal() != 0) {
			syslog(LOG_ERR, "%s(%d): stopped before [%s]", __func__, __LINE__,
			       gPatchInfo[i].part);
			return -1;
		}
		if (!BackupIntact(BackupFile(FisName(pEntries[i].name)),
		                  FisName(pEntries[i].name))) {
			result = -1;
			continue;
		}
		std::string cmd = MSysDdCommand(i, BackupFile(FisName(pEntries[i].name)), -1);
		syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
		/* The backups go after a rollback only when every partition it
		 * wrote reads back as its backup. */
		std::string dev = kMtdPrefix + std::to_string(i);
		if (updt::ExecuteBounded(cmd) < 0 ||
		    !SameBytes(dev.c_str(), BackupFile(FisName(pEntries[i].name)), false)) {
			result = -1;
			continue;
		}
		/* After a failed configuration stage the letter stays 'C': the
		 * letter of the progress file only moves forward. */
		UPDTSetProgress(g_progress.stage, 65 + 5 * i);
		syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, gPatchInfo[i].part);
	}
	return result;
}

/* The whole update on a whole-flash device. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "qelo/flashdrv.h"
#include "updt/driver.h"
#include "updt/status.h"

using namespace updt::flash;

namespace
{

/* Prepares the write: 0, or the exit code that ends the update at once. */
int Prepare(QELOFISENTRY *entries)
{
	if (UPDTMSysGetPartitionInfo(entries) < 0)
		return UPDT_ERROR_UPDATE_FIS_READ;
	syslog(LOG_ERR, "number of partitions = [%d]", MSYS_PARTITION_COUNT);
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
		syslog(LOG_ERR, "[%.16s]  0x%08lX  0x%08lX  0x%08lX\n", entries[i].name,
		       static_cast<unsigned long>(entries[i].flash_base),
		       static_cast<unsigned long>(entries[i].size),
		       static_cast<unsigned long>(entries[i].data_length));
	UPDTSetProgress('P', 10);
	if (UPDTMSysInitPatchInfo(entries, MSYS_PARTITION_COUNT) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to initialize patch info ", "UPDTMSysUpdate",
		       __LINE__);
		return UPDT_ERROR_UPDATE_PATCH_INFO;
	}
	UPDTSetProgress('P', 20);
	if (!gfGroupUpdate && UPDTBackupOldPartition(entries, MSYS_PARTITION_COUNT) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to backup old patch info ", "UPDTMSysUpdate",
		       __LINE__);
		return UPDT_ERROR_UPDATE_BACKUP;
	}
	return 0;
}

/* Write and configuration stage: 0, 17 or 20; *restore_failed when the
 * restore after a failure did not succeed. */
int WriteAndConfigure(char *stage, const QELOFISENTRY *entries, bool *restore_failed)
{
	UPDTSetProgress('P', 60);
	int repartition = 0;
	int code = 0;
	if (UPDTMSysDoPatch(entries, MSYS_PARTITION_COUNT, &repartition) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", "UPDTMSysUpdate", __LINE__);
		code = UPDT_ERROR_UPDATE_WRITE;
	} else {
		code = UPDTConfigurationStage(stage, "UPDTMSysUpdate", 0);
	}
	if (code == 0) {
		UPDTReportSuccess(stage);
		return 0;
	}
	if (!gfGroupUpdate && UPDTStopSignal() == 0) {
		g_progress.stage = *stage;
		if (UPDTMSysRollBack(entries, MSYS_PARTITION_COUNT, repartition) < 0) {
			syslog(LOG_ERR, "%s: UPDTRollBack() fail", "UPDTMSysUpdate");
			*restore_failed = true;
		}
		UPDTTurnOnReinstallFlag("UPDTMSysUpdate");
	}
	return code;
}

} // namespace

int UPDTMSysUpdate(char *pStage) noexcept
{
	char unused = 'P';
	char *stage = pStage ? pStage : &unused;
	QELOFISENTRY entries[MSYS_PARTITION_COUNT] = {};
	*stage = 'P';
	UPDTSetProgress('P', 0);
	g_whole_flash = true;
	if (int code = Prepare(entries))
		return code;
	/* A stopped run leaves its backups, and the archive, as a killed one. */
	if (int code = UPDTStopCode(*stage))
		return code;

	bool restore_failed = false;
	int code = WriteAndConfigure(stage, entries, &restore_failed);
	if (code != 0 && UPDTStopSignal() != 0)
		return code;

	/* The archive goes onto the volume also after a rollback. */
	UPDTMoveArchive();
	UPDTRemoveBackup(restore_failed ? 1 : 0, code == 0 ? 1 : 0);
	return code;
}

/* The whole update on a whole-flash device. */
#include "updt/flash.h"

#include <syslog.h>
#include <unistd.h>

#include "updt/config.h"
#include "flash_internal.h"
#include "command/command_internal.h"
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

/* Write and configuration stage: 0, 17 or 20; *rolled_back_failed when the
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
		syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", "UPDTMSysUpdate",
		       __LINE__);
		UPDTSetProgress('P', 100);
		*stage = 'C';
		UPDTSetProgress('C', 0);
		if (!gfGroupUpdate &&
		    (UPDTStopSignal() != 0 || UPDTUpdateConfig() == -1 || UPDTStopSignal() != 0))
			code = UPDT_ERROR_UPDATE_CONFIG;
	}
	if (code == 0) {
		UPDTSetProgress('C', 100);
		*stage = 'R';
		UPDTSetProgress('R', 0);
		constexpr char kDone[] = "Congratulation!! The update has been completed!!";
		syslog(LOG_ERR, "%s", kDone);
		UPDTWriteLog(kDone);
		return 0;
	}
	if (!gfGroupUpdate && UPDTStopSignal() == 0) {
		g_progress.stage = *stage;
		if (UPDTMSysRollBack(entries, MSYS_PARTITION_COUNT, repartition) < 0) {
			syslog(LOG_ERR, "%s: UPDTRollBack() fail", "UPDTMSysUpdate");
			*restore_failed = true;
		}
		syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", "UPDTMSysUpdate",
		       __LINE__);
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
	if (UPDTStopSignal() != 0)
		return UPDT_ERROR_UPDATE_WRITE;

	bool restore_failed = false;
	int code = WriteAndConfigure(stage, entries, &restore_failed);
	if (code != 0 && UPDTStopSignal() != 0)
		return code;

	/* The archive goes onto the volume also after a rollback. */
	std::string archive = WorkPath("hda1.tgz");
	if (access(archive.c_str(), F_OK) == 0) {
		std::string target = std::string(gszVolume) + "/QeloUpgrade.tar.gz";
		if (updt::ExecuteBounded("/bin/mv -f " + updt::ShellQuote(archive) + " " +
		                         updt::ShellQuote(target)) < 0)
			syslog(LOG_ERR, "%s(%d): mv %s to %s/%s fail.", __func__, __LINE__,
			       archive.c_str(), gszVolume, "QeloUpgrade.tar.gz");
	}
	UPDTRemoveBackup(restore_failed ? 1 : 0, code == 0 ? 1 : 0);
	return code;
}

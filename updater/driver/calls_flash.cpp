/* The driver's calls into the flash procedures on a FIS-directory device:
 * the partition tables, the write and the rollback. */
#include "driver_internal.h"

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "qelo/mtd.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/status.h"

namespace updt
{

void CallSelectTables(bool single_disk)
{
	UPDTSelectTables(single_disk ? 1 : 0);
	syslog(LOG_ERR,
	       single_disk ? "This is lumet, gszDevMtdPartition=[%s]"
	                   : "This is not lumet, gszDevMtdPartition=[%s]",
	       gszDevMtdPartition);
}

namespace
{

/* The FIS directory into run.fis_entries: 0 or an exit code. */
int ReadFisDirectory(Run &run)
{
	int bytes = 0;
	if (QELOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to get partition info", kMain, __LINE__);
		return UPDT_ERROR_UPDATE_FIS_READ;
	}
	/* An empty directory still gets a block: the read below then fails as
	 * the size check demands, rather than malloc(0) passing for memory. */
	auto *entries = static_cast<QELOFISENTRY *>(malloc(bytes > 0 ? bytes : 1));
	if (!entries) {
		syslog(LOG_ERR, "%s(%d): malloc fail, errno = %d", kMain, __LINE__, errno);
		return UPDT_ERROR_UPDATE_NO_ROOM;
	}
	run.fis_entries = entries;
	int count = QELOMTDGetPartitionInfo(gszDevMtdPartition, entries, bytes, &bytes);
	if (count < 0) {
		syslog(LOG_ERR, "%s(%d): fail to get partition info", kMain, __LINE__);
		return UPDT_ERROR_UPDATE_FIS_READ;
	}
	run.fis_count = count;
	syslog(LOG_ERR, "number of partitions = [%d]", count);
	for (int i = 0; i < count; ++i)
		syslog(LOG_ERR, "[%.16s]  0x%08lX  0x%08lX  0x%08lX\n", entries[i].name,
		       static_cast<unsigned long>(entries[i].flash_base),
		       static_cast<unsigned long>(entries[i].size),
		       static_cast<unsigned long>(entries[i].data_length));
	return 0;
}

} // namespace

int CallWriteFisFlash(Run &run)
{
	if (int code = ReadFisDirectory(run))
		return code;
	auto *entries = static_cast<const QELOFISENTRY *>(run.fis_entries);

	UPDTSetProgress('P', 10);
	if (UPDTInitPatchInfo(entries, run.fis_count) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to initialize patch info ", kMain, __LINE__);
		return UPDT_ERROR_UPDATE_PATCH_INFO;
	}
	UPDTSetProgress('P', 20);
	if (!gfGroupUpdate && UPDTBackupOldPartition(entries, run.fis_count) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to backup old patch info ", kMain, __LINE__);
		return UPDT_ERROR_UPDATE_BACKUP;
	}
	if (int code = UPDTStopCode('P'))
		return code;
	UPDTSetProgress('P', 60);
	if (UPDTDoPatch(entries, run.fis_count) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", kMain, __LINE__);
		return UPDT_ERROR_UPDATE_WRITE;
	}
	return 0;
}

int CallRollBack(Run &run)
{
	if (!run.fis_entries)
		return -1;
	return UPDTRollBack(static_cast<const QELOFISENTRY *>(run.fis_entries), run.fis_count);
}

} // namespace updt

/* Restoring a whole-flash device from the backups. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

int UPDTMSysRollBack(const QELOFISENTRY *pEntries, int count, int fRepartition) noexcept
{
	if (!pEntries || count < gcPatchInfo || gcPatchInfo != UPDT_MAX_ROWS) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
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
		if (MSysWrite(__func__, i, BackupFile(FisName(pEntries[i].name)), -1, "command") <
		    0)
			result = -1;
	}
	return result;
}

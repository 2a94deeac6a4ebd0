/* Building the patch table of a whole-flash device. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "qelo/flashdrv.h"

using namespace updt::flash;

int UPDTMSysInitPatchInfo(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	/* Row i is partition i: the device has eight, which only the normal
	 * table names. */
	if (gcPatchInfo != MSYS_PARTITION_COUNT || count < MSYS_PARTITION_COUNT) {
		syslog(LOG_ERR, "%s(%d): a whole-flash device needs the %d-row table, not %d rows",
		       __func__, __LINE__, MSYS_PARTITION_COUNT, gcPatchInfo);
		return -1;
	}
	gEraseBlockSize = kMSysEraseBlock;
	g_flash = {0, uint64_t{MSYS_FORMAT_BLOCKS} * kMSysEraseBlock};
	syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes",
	       MSYS_FORMAT_BLOCKS, kMSysEraseBlock);
	int64_t total = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		int64_t nblock =
		        FillRow(__func__, __LINE__, gPatchInfo[i], pEntries[i], "partition");
		if (nblock < 0)
			return -1;
		total += nblock;
	}
	if (total > MSYS_FORMAT_BLOCKS) {
		syslog(LOG_ERR,
		       "%s(%d): the binary size exceeds flash size limit(total = %lld blocks)",
		       __func__, __LINE__, static_cast<long long>(total));
		return -1;
	}
	return 0;
}

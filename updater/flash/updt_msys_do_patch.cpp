/* Writing the images onto a whole-flash device, re-partitioning it first
 * when an image has outgrown its partition. */
#include "updt/flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "flash_internal.h"
#include "command/command_internal.h"
#include "updt/status.h"
#include "updt/driver.h"

using namespace updt::flash;

namespace
{

bool Exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

/* Re-lay and re-format; *repartition is set before the format is issued, so
 * that a format that succeeds followed by a failed cut is rolled back from
 * a re-formatted device. */
bool Repartition(int *repartition)
{
	syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", "UPDTMSysDoPatch", __LINE__);
	if (gfGroupUpdate) {
		for (int i = 0; i < gcPatchInfo; ++i) {
			if (!Exists(WorkPath(gPatchInfo[i].file))) {
				syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist",
				       "UPDTMSysDoPatch", __LINE__, gPatchInfo[i].file);
				return false;
			}
		}
	}
	if (ErrUPDTAdjustPartitionSize(gPatchInfo, gcPatchInfo) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to resize", "UPDTMSysDoPatch", __LINE__);
		return false;
	}
	uint32_t sizes[UPDT_MAX_ROWS];
	int32_t counts[UPDT_MAX_ROWS];
	for (int i = 0; i < UPDT_MAX_ROWS; ++i)
		sizes[i] = gPatchInfo[i].size;
	MSysCounts(sizes, counts);
	*repartition = 1;
	if (UPDTMSysFormat(counts, UPDT_MAX_ROWS) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to resize", "UPDTMSysDoPatch", __LINE__);
		return false;
	}
	return true;
}

} // namespace

int UPDTMSysDoPatch(const QELOFISENTRY *pEntries, int count, int *pfRepartition) noexcept
{
	if (!pEntries || count < gcPatchInfo || !pfRepartition || gcPatchInfo != UPDT_MAX_ROWS) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	*pfRepartition = 0;
	for (bool &t : g_touched)
		t = false;
	if (UPDTNeedResize(gPatchInfo, gcPatchInfo) == 1 && !Repartition(pfRepartition))
		return -1;

	for (int i = 0; i < gcPatchInfo; ++i) {
		const PATCHINFO &row = gPatchInfo[i];
		/* A stop waits for the partition being written to be compared; the
		 * backups cover the rest. */
		if (UPDTStopSignal() != 0) {
			syslog(LOG_ERR, "%s(%d): stopped before [%s]", __func__, __LINE__,
			       row.part);
			return -1;
		}
		if (!*pfRepartition && !row.fneedupdate) {
			syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.part);
			continue;
		}
		/* A partition the patch does not carry goes back as it was. */
		int64_t blocks = -1;
		std::string src =
		        RowSource(row, FisName(pEntries[i].name), kMSysEraseBlock, &blocks);
		if (blocks >= 0 && !BackupIntact(src, FisName(pEntries[i].name)))
			return -1;
		g_touched[i] = true;
		std::string cmd = MSysDdCommand(i, src, blocks);
		syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
		if (updt::ExecuteBounded(cmd) < 0)
			return -1;
		/* dd reads no byte back: the backups may go only once every
		 * partition is known to hold what it must. */
		std::string dev = kMtdPrefix + std::to_string(i);
		uint64_t limit =
		        blocks >= 0 ? static_cast<uint64_t>(blocks) * kMSysEraseBlock : UINT64_MAX;
		if (!DeviceStartsWith(dev.c_str(), src, limit)) {
			syslog(LOG_ERR, "%s: [%s] does not hold what was written", __func__,
			       dev.c_str());
			return -1;
		}
		UPDTSetProgress('P', 65 + 5 * i);
		syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.part);
	}
	return RecordFlashAfter() ? 0 : -1;
}

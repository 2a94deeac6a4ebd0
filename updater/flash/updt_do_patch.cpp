/* Writing the partitions marked in the patch table. */
#include "updt/flash.h"

#include <sys/stat.h>
#include <syslog.h>

#include "flash_internal.h"
#include "updt/driver.h"

using namespace updt::flash;

namespace
{

constexpr char kFunc[] = "UPDTDoPatch";

/* Without backups (group update) a row that the re-lay moved and the patch
 * carries no image for could only be left erased: refuse before any change. */
bool ImagesMissing()
{
	for (int i = 0; i < gcPatchInfo; ++i) {
		struct stat st;
		const PATCHINFO &row = gPatchInfo[i];
		if (row.fneedupdate && stat(WorkPath(row.file).c_str(), &st) != 0) {
			syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", kFunc,
			       __LINE__, row.file);
			return true;
		}
	}
	return false;
}

/* Unlock, erase, copy and verify, up to three tries; 0 or -1. */
int WriteWithTries(const char *dev, const std::string &src, uint64_t len, uint64_t done_before)
{
	for (int t = 0; t < kTries; ++t) {
		ProgressAt(done_before);
		if (QELOMTDUnlockPartition(dev) < 0) {
			syslog(LOG_ERR, "%s: unlock [%s] fail", kFunc, dev);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, kFunc, dev, t, kTries);
		if (QELOMTDErasePartition(dev) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDErasePartition() fail", kFunc);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, kFunc, dev, t, kTries);
		if (UPDTCopyFile(src.c_str(), dev, len, kCopyChunk) < 0)
			continue;
		syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, kFunc, dev, t, kTries);
		if (UPDTVerifyFile(src.c_str(), dev, len, kVerifyChunk) < 0)
			continue;
		return 0;
	}
	syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", __FILE_NAME__,
	       __LINE__, kFunc, dev, kTries);
	return -1;
}

} // namespace

int UPDTDoPatch(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	for (bool &t : g_touched)
		t = false;
	if (UPDTNeedResize(gPatchInfo, gcPatchInfo) == 1) {
		syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
		if (ErrUPDTAdjustPartitionSize(gPatchInfo, gcPatchInfo) < 0) {
			syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
			return -1;
		}
	}
	/* A directory read from flash can describe partitions that overlap or
	 * lie outside the flash, with or without a re-lay. */
	if (!LayoutFits(gPatchInfo, gcPatchInfo) || (gfGroupUpdate && ImagesMissing()))
		return -1;

	uint64_t total = 0;
	for (int i = 0; i < gcPatchInfo; ++i)
		if (gPatchInfo[i].fneedupdate)
			total += 2 * uint64_t{gPatchInfo[i].datalen};
	g_progress = {total, 0, -1, false, 'P'};

	uint64_t done_before = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		const PATCHINFO &row = gPatchInfo[i];
		if (!row.fneedupdate) {
			syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.part);
			continue;
		}
		const char *dev = SzUPDTGetDeviceByName(row.part);
		if (!dev) {
			syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
			return -1;
		}
		g_touched[i] = true;
		if (QELOMTDModifyPartitionSize(dev, row.start, row.size) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDModifyPartitionSize() fail", __func__);
			return -1;
		}
		if (WriteWithTries(dev, WorkPath(row.file), row.datalen, done_before) < 0)
			return -1;
		QELOFISUPDATE update = FisUpdate(row.part, row.start, row.size, row.datalen);
		if (QELOMTDModifyFISEntry(gszDevMtdPartition, &update) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDModifyFISEntry() fail", __func__);
			return -1;
		}
		syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.part);
		done_before += 2 * uint64_t{row.datalen};
	}
	return RecordFlashAfter() ? 0 : -1;
}

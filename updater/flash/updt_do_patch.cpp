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

/* Where a row's bytes come from (RowSource) and how many it writes. */
struct Source {
	std::string path;
	uint64_t limit; /* UINT64_MAX: the whole image */
	uint64_t bytes; /* written and then read back: the progress of the row */
};

/* A row the patch carries no image for is written from its backup, which
 * only a finished set holds whole. false (logged) when it cannot be. */
bool SourceOf(const PATCHINFO &row, const QELOFISENTRY *entries, int count, Source *out)
{
	int idx = GetIdxByName(row.part, entries, count);
	if (idx < 0)
		return false;
	int64_t blocks = -1;
	out->path = RowSource(row, FisName(entries[idx].name), gEraseBlockSize, &blocks);
	if (blocks < 0) {
		*out = {out->path, UINT64_MAX, row.datalen};
		return true;
	}
	if (!BackupComplete(WorkPath(kBackupDir))) {
		syslog(LOG_ERR, "%s(%d): no complete backup in %s to write [%s] from", kFunc,
		       __LINE__, WorkPath(kBackupDir).c_str(), row.part);
		return false;
	}
	if (!BackupIntact(out->path, FisName(entries[idx].name)))
		return false;
	syslog(LOG_ERR, "%s(%d): [%s] is moved without an image: it is written from %s", kFunc,
	       __LINE__, row.part, out->path.c_str());
	uint64_t bytes = static_cast<uint64_t>(blocks) * gEraseBlockSize;
	*out = {out->path, bytes, bytes};
	return true;
}

/* One try's copy and compare of src onto the erased device. */
bool CopyAndVerify(const char *dev, const Source &src, int t)
{
	if (src.limit == 0)
		return true; /* an empty partition moved: erased is what it held */
	if (CopyToDevice(src.path.c_str(), dev, src.limit, src.bytes, kCopyChunk) < 0)
		return false;
	syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", __FILE_NAME__,
	       __LINE__, kFunc, dev, t, kTries);
	if (src.limit == UINT64_MAX)
		return UPDTVerifyFile(src.path.c_str(), dev, src.bytes, kVerifyChunk) == 0;
	if (!DeviceStartsWith(dev, src.path, src.limit))
		return false;
	ProgressAdd(src.bytes);
	return true;
}

/* Unlock, erase, copy and verify, up to three tries; 0 or -1. */
int WriteWithTries(const char *dev, const Source &src, uint64_t done_before)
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
		if (CopyAndVerify(dev, src, t))
			return 0;
	}
	syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", __FILE_NAME__,
	       __LINE__, kFunc, dev, kTries);
	return -1;
}

/* The re-lay when a row is short of blocks, then the layout checked: a
 * directory read from flash can describe partitions that overlap or lie
 * outside the flash, with or without a re-lay. */
bool LayOut()
{
	if (UPDTNeedResize(gPatchInfo, gcPatchInfo) == 1) {
		syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", kFunc, __LINE__);
		if (ErrUPDTAdjustPartitionSize(gPatchInfo, gcPatchInfo) < 0) {
			syslog(LOG_ERR, "%s(%d): fail to resize", kFunc, __LINE__);
			return false;
		}
	}
	return LayoutFits(gPatchInfo, gcPatchInfo) && !(gfGroupUpdate && ImagesMissing());
}

/* The source of every marked row, and the progress's total. */
bool PlanSources(const QELOFISENTRY *entries, int count, Source *sources)
{
	uint64_t total = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (!gPatchInfo[i].fneedupdate)
			continue;
		if (!SourceOf(gPatchInfo[i], entries, count, &sources[i]))
			return false;
		total += 2 * sources[i].bytes;
	}
	g_progress = {total, 0, -1, false, 'P'};
	return true;
}

/* One marked row: its borders, its contents with their tries, then its
 * directory entry. */
bool WriteRow(int i, const Source &source, uint64_t done_before)
{
	const PATCHINFO &row = gPatchInfo[i];
	const char *dev = SzUPDTGetDeviceByName(row.part);
	if (!dev) {
		syslog(LOG_ERR, "%s(%d): fail to get device path", kFunc, __LINE__);
		return false;
	}
	g_touched[i] = true;
	if (QELOMTDModifyPartitionSize(dev, row.start, row.size) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyPartitionSize() fail", kFunc);
		return false;
	}
	if (WriteWithTries(dev, source, done_before) < 0)
		return false;
	QELOFISUPDATE update = FisUpdate(row.part, row.start, row.size, row.datalen);
	if (QELOMTDModifyFISEntry(gszDevMtdPartition, &update) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyFISEntry() fail", kFunc);
		return false;
	}
	syslog(LOG_ERR, "%s: Finish updating [%s]", kFunc, row.part);
	return true;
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
	Source sources[UPDT_MAX_ROWS + 1] = {};
	if (!LayOut() || !PlanSources(pEntries, count, sources))
		return -1;

	uint64_t done_before = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (!gPatchInfo[i].fneedupdate) {
			syslog(LOG_ERR, "%s: skip updating [%s]", __func__, gPatchInfo[i].part);
			continue;
		}
		/* A stop waits for the partition being written to be verified and
		 * recorded; the backups cover the rest. */
		if (UPDTStopSignal() != 0) {
			syslog(LOG_ERR, "%s(%d): stopped before [%s]", __func__, __LINE__,
			       gPatchInfo[i].part);
			return -1;
		}
		if (!WriteRow(i, sources[i], done_before))
			return -1;
		done_before += 2 * sources[i].bytes;
	}
	return RecordFlashAfter() ? 0 : -1;
}

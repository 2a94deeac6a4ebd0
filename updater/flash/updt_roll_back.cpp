/* Restoring the partitions the write reached from the backups. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "command/command_internal.h"

using namespace updt::flash;
using updt::ExecuteBounded;
using updt::ShellQuote;

namespace
{

constexpr char kFunc[] = "UPDTRollBack";

/* Old contents back with the write's discipline: unlock, erase, copy and
 * compare, three tries. */
bool Restore(const char *dev, const std::string &backup, uint32_t size)
{
	for (int t = 0; t < kTries; ++t) {
		if (QELOMTDUnlockPartition(dev) < 0) {
			syslog(LOG_ERR, "%s: unlock [%s] fail", kFunc, dev);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) QELOMTDErasePartition(%s)...", __FILE_NAME__, __LINE__,
		       kFunc, dev);
		if (QELOMTDErasePartition(dev) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDErasePartition() fail", kFunc);
			continue;
		}
		std::string cmd = "/bin/dd if=" + ShellQuote(backup) + " of=" + ShellQuote(dev) +
		                  " bs=131072";
		syslog(LOG_ERR, "%s(%d): command=[%s]", kFunc, __LINE__, cmd.c_str());
		if (ExecuteBounded(cmd) == 0 &&
		    UPDTVerifyFile(backup.c_str(), dev, size, kVerifyChunk) == 0)
			return true;
	}
	return false;
}

bool RollBackRow(int i, const QELOFISENTRY *entries, int count)
{
	const PATCHINFO &row = gPatchInfo[i];
	int idx = GetIdxByName(row.part, entries, count);
	const char *dev = SzUPDTGetDeviceByName(row.part);
	if (idx < 0 || !dev) {
		syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFunc, __LINE__, i,
		       row.part);
		return false;
	}
	const QELOFISENTRY &e = entries[idx];
	if (QELOMTDModifyPartitionSize(dev, e.flash_base, e.size) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyPartitionSize() fail", kFunc);
		return false;
	}
	if (!Restore(dev, BackupFile(FisName(e.name)), e.size)) {
		syslog(LOG_ERR, "%s: restoring [%s] from its backup failed", kFunc, dev);
		return false;
	}
	QELOFISUPDATE update = FisUpdate(FisName(e.name), e.flash_base, e.size, e.data_length);
	if (QELOMTDModifyFISEntry(gszDevMtdPartition, &update) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyFISEntry() fail", kFunc);
		return false;
	}
	return true;
}

/* The write erased the new range of every row it reached. When the re-lay
 * grew or moved such a row, that range may hold blocks of a row that the
 * write did not reach yet, still at its old place: that row is restored
 * too. */
bool Reached(int i, const QELOFISENTRY *entries, int count)
{
	if (g_touched[i])
		return true;
	int idx = GetIdxByName(gPatchInfo[i].part, entries, count);
	if (idx < 0)
		return true; /* restoring it fails and says so */
	uint64_t old = entries[idx].flash_base, old_end = old + entries[idx].size;
	for (int j = 0; j < gcPatchInfo; ++j) {
		uint64_t start = gPatchInfo[j].start, end = start + gPatchInfo[j].size;
		if (g_touched[j] && start < old_end && old < end)
			return true;
	}
	return false;
}

} // namespace

int UPDTRollBack(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	g_progress.quiet = true;
	int result = 0;
	/* Every row is tried: stopping at the first failure would leave the
	 * later ones erased. */
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (!gPatchInfo[i].fneedupdate || !Reached(i, pEntries, count)) {
			syslog(LOG_ERR, "%s: skip recoverying [%s]", __func__, gPatchInfo[i].part);
			continue;
		}
		/* Only a finished set holds every partition as it was. */
		if (!BackupComplete(WorkPath(kBackupDir))) {
			syslog(LOG_ERR, "%s(%d): no complete backup in %s to restore [%s] from",
			       __func__, __LINE__, WorkPath(kBackupDir).c_str(),
			       gPatchInfo[i].part);
			result = -1;
		} else if (!RollBackRow(i, pEntries, count)) {
			result = -1;
		}
	}
	g_progress.quiet = false;
	return result;
}

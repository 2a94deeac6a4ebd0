/* Restoring the partitions the write reached from the backups. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "updt/driver.h"

using namespace updt::flash;

namespace
{

constexpr char kFunc[] = "UPDTRollBack";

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
	return RestoreFisPartition(kFunc, dev, BackupFile(FisName(e.name)), e);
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
		/* Stopped, the rollback ends between two partitions: the backups
		 * stay for the next run. */
		if (UPDTStopSignal() != 0) {
			syslog(LOG_ERR, "%s(%d): stopped before [%s]", __func__, __LINE__,
			       gPatchInfo[i].part);
			result = -1;
			break;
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

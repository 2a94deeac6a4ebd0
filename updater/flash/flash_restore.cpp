/* Putting a FIS-directory partition back from its backup: the rollback's and
 * the recovery of an earlier run's. */
#include "flash_internal.h"

#include <syslog.h>

#include "command/command_internal.h"

namespace updt::flash
{

namespace
{

/* Old contents back with the write's discipline: unlock, erase, copy and
 * compare, three tries. */
bool Restore(const char *func, const char *dev, const std::string &backup, uint32_t size)
{
	for (int t = 0; t < kTries; ++t) {
		if (QELOMTDUnlockPartition(dev) < 0) {
			syslog(LOG_ERR, "%s: unlock [%s] fail", func, dev);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) QELOMTDErasePartition(%s)...", __FILE_NAME__, __LINE__,
		       func, dev);
		if (QELOMTDErasePartition(dev) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDErasePartition() fail", func);
			continue;
		}
		std::string cmd = "/bin/dd if=" + ShellQuote(backup) + " of=" + ShellQuote(dev) +
		                  " bs=131072";
		syslog(LOG_ERR, "%s(%d): command=[%s]", func, __LINE__, cmd.c_str());
		if (ExecuteBounded(cmd) == 0 &&
		    UPDTVerifyFile(backup.c_str(), dev, size, kVerifyChunk) == 0)
			return true;
	}
	return false;
}

} // namespace

bool RestoreFisPartition(const char *func, const char *dev, const std::string &backup,
                         const QELOFISENTRY &e)
{
	/* Only the bytes that were taken go back. */
	if (!BackupIntact(backup, FisName(e.name)))
		return false;
	if (QELOMTDModifyPartitionSize(dev, e.flash_base, e.size) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyPartitionSize() fail", func);
		return false;
	}
	if (!Restore(func, dev, backup, e.size)) {
		syslog(LOG_ERR, "%s: restoring [%s] from its backup failed", func, dev);
		return false;
	}
	QELOFISUPDATE update = FisUpdate(FisName(e.name), e.flash_base, e.size, e.data_length);
	if (QELOMTDModifyFISEntry(gszDevMtdPartition, &update) < 0) {
		syslog(LOG_ERR, "%s: QELOMTDModifyFISEntry() fail", func);
		return false;
	}
	return true;
}

} // namespace updt::flash

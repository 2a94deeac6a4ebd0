/* Copying every partition into the backup directory before anything is written. */
#include "updt/flash.h"

#include <cerrno>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

#include "flash_internal.h"
#include "updt/status.h"

using namespace updt::flash;

namespace
{

/* A backup left behind means a rollback failed: it may be the only good copy
 * of the flash, so it is kept aside, never removed here. When an older one
 * is already kept, that one is the copy from before the failed runs. */
bool KeepEarlierBackup()
{
	std::string backup = WorkPath(kBackupDir), kept = WorkPath(kKeptBackupDir);
	if (access(backup.c_str(), F_OK) != 0 || access(kept.c_str(), F_OK) == 0)
		return true;
	if (rename(backup.c_str(), kept.c_str()) != 0) {
		syslog(LOG_ERR, "%s(%d): cannot keep the earlier backup %s as %s, errno = %d",
		       "UPDTBackupOldPartition", __LINE__, backup.c_str(), kept.c_str(), errno);
		return false;
	}
	syslog(LOG_ERR, "%s(%d): the earlier backup is kept as %s", "UPDTBackupOldPartition",
	       __LINE__, kept.c_str());
	return true;
}

/* The flash is untouched when the backup fails, so what was copied is worth
 * nothing; left behind, the next run would keep it aside as an earlier
 * run's only good copy, in place of a real one. */
int Discard(const std::string &dir)
{
	std::string cmd = "/bin/rm -rf " + dir;
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	(void) Execute(cmd);
	return -1;
}

} // namespace

int UPDTBackupOldPartition(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	if (!KeepEarlierBackup())
		return -1;
	std::string dir = Quote(WorkPath(kBackupDir));
	std::string cmd = "/bin/rm -rf " + dir + "; /bin/mkdir -p " + dir;
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	if (Execute(cmd) < 0)
		return -1;

	for (int k = 0; k < count; ++k) {
		std::string_view name = FisName(pEntries[k].name);
		if (UnsafeFileName(name)) {
			syslog(LOG_ERR, "%s(%d): partition name [%.*s] cannot name a backup file",
			       __func__, __LINE__, static_cast<int>(name.size()), name.data());
			return Discard(dir);
		}
		const char *dev = SzUPDTGetDeviceByName(pEntries[k].name);
		if (!dev) {
			syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
			return Discard(dir);
		}
		cmd = "/bin/dd if=" + Quote(dev) + " of=" + Quote(BackupFile(name)) + " bs=16384";
		syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
		if (Execute(cmd) < 0)
			return Discard(dir);
		UPDTSetProgress('P', 30 + 5 * k);
	}
	return 0;
}

/* Copying every partition into the backup directory before anything is
 * written, each copy compared with its partition. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "command/command_internal.h"
#include "updt/status.h"

using namespace updt::flash;
using updt::ExecuteBounded;
using updt::ShellQuote;

namespace
{

/* The flash is untouched when the backup fails, so what was copied is worth
 * nothing and goes. */
int Discard(const std::string &dir)
{
	std::string cmd = "/bin/rm -rf " + dir;
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	(void) ExecuteBounded(cmd);
	return -1;
}

/* A read of the flash can return wrong bytes once: a copy that differs from
 * a second reading is made again, up to three times like a write. */
bool CopyPartition(const char *dev, const std::string &file)
{
	/* dd keeps the mode of the file it writes into. */
	if (!MakeBackupFile(file))
		return false;
	std::string cmd = "/bin/dd if=" + ShellQuote(dev) + " of=" + ShellQuote(file) + " bs=16384";
	for (int t = 0; t < kTries; ++t) {
		syslog(LOG_ERR, "%s(%d): command=[%s]", "UPDTBackupOldPartition", __LINE__,
		       cmd.c_str());
		if (ExecuteBounded(cmd) == 0 && BackupMatches(dev, file))
			return true;
	}
	syslog(LOG_ERR, "%s(%d): backup of [%s] failed %d times", "UPDTBackupOldPartition",
	       __LINE__, dev, kTries);
	return false;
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
	std::string dir = ShellQuote(WorkPath(kBackupDir));
	if (!MakeBackupDir())
		return Discard(dir);

	std::vector<PartState> before;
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
		if (!CopyPartition(dev, BackupFile(name)))
			return Discard(dir);
		before.push_back({pEntries[k], FileDigest(BackupFile(name))});
		if (before.back().digest.empty())
			return Discard(dir);
		UPDTSetProgress('P', 30 + 5 * k);
	}
	if (!MarkBackupComplete())
		return Discard(dir);
	/* What the set holds, and the flash it was taken of, go into the
	 * record of the update before the first change of the flash. */
	if (CurrentRecord().patch.empty())
		BeginRecord();
	CurrentRecord().kind = g_whole_flash ? "whole" : "fis";
	CurrentRecord().before = std::move(before);
	CurrentRecord().after.clear();
	if (!WriteUpdateRecord())
		return Discard(dir);
	return 0;
}

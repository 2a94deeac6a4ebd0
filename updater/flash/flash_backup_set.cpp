/* The backup set: copies of every partition that the rollback restores from.
 * A power cut or a failed rollback can leave one behind; only a set that
 * was finished (every copy compared with its partition, then the marker
 * written and synced) is ever kept or trusted. */
#include "flash_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/dir_sync.h"
#include "toolkit/raii.h"
#include "command/command_internal.h"
#include "toolkit/write_all.h"

namespace updt::flash
{

namespace
{

constexpr char kFunc[] = "UPDTBackupOldPartition";
/* Not a backup file: those all begin "mtd_". */
constexpr char kCompleteMarker[] = "complete";

bool Exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

bool Remove(const std::string &dir)
{
	std::string cmd = "/bin/rm -rf " + ShellQuote(dir);
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	return ExecuteBounded(cmd) == 0;
}

} // namespace

std::string BackupFile(std::string_view part)
{
	return WorkPath(kBackupDir) + "/mtd_" + std::string(part);
}

bool BackupComplete(const std::string &dir)
{
	struct stat st;
	return lstat((dir + "/" + kCompleteMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool KeepEarlierBackup()
{
	std::string backup = WorkPath(kBackupDir), kept = WorkPath(kKeptBackupDir);
	if (Exists(kept) && !BackupComplete(kept)) {
		syslog(LOG_ERR, "%s(%d): the kept backup %s is incomplete and is removed", kFunc,
		       __LINE__, kept.c_str());
		if (!Remove(kept))
			return false;
	}
	if (!Exists(backup))
		return true;
	/* An incomplete set (a run stopped while copying) holds no partition
	 * that is not still in flash; a complete one kept aside already is the
	 * copy from before every failed run since, which a newer one cannot
	 * replace. */
	if (!BackupComplete(backup) || Exists(kept)) {
		syslog(LOG_ERR, "%s(%d): the backup %s left by an earlier run is not kept", kFunc,
		       __LINE__, backup.c_str());
		return Remove(backup);
	}
	if (rename(backup.c_str(), kept.c_str()) != 0) {
		syslog(LOG_ERR, "%s(%d): cannot keep the earlier backup %s as %s, errno = %d",
		       kFunc, __LINE__, backup.c_str(), kept.c_str(), errno);
		return false;
	}
	syslog(LOG_ERR, "%s(%d): the earlier backup is kept as %s", kFunc, __LINE__, kept.c_str());
	return true;
}

bool BackupMatches(const char *dev, const std::string &file)
{
	slib::UniqueFd a{open(dev, O_RDONLY | O_CLOEXEC)};
	slib::UniqueFd b{open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
	if (!a || !b) {
		syslog(LOG_ERR, "%s(%d): open [%s] error: (%d) %s.", kFunc, __LINE__,
		       a ? file.c_str() : dev, errno, strerror(errno));
		return false;
	}
	static unsigned char da[16384], db[16384];
	uint64_t offset = 0;
	for (;;) {
		ssize_t na = ReadFull(a.get(), da, sizeof(da));
		ssize_t nb = ReadFull(b.get(), db, sizeof(db));
		if (na < 0 || nb < 0) {
			syslog(LOG_ERR, "%s(%d): read [%s] error: (%d) %s.", kFunc, __LINE__,
			       na < 0 ? dev : file.c_str(), errno, strerror(errno));
			return false;
		}
		if (na != nb || std::memcmp(da, db, static_cast<size_t>(na)) != 0) {
			syslog(LOG_ERR, "%s(%d): backup [%s] differs from [%s] at offset 0x%llX",
			       kFunc, __LINE__, file.c_str(), dev,
			       static_cast<unsigned long long>(offset));
			return false;
		}
		if (na == 0)
			break;
		offset += static_cast<uint64_t>(na);
	}
	/* The marker that follows may claim only what is on disk. */
	if (fsync(b.get()) != 0) {
		syslog(LOG_ERR, "%s(%d): fsync [%s] error: (%d) %s.", kFunc, __LINE__, file.c_str(),
		       errno, strerror(errno));
		return false;
	}
	return true;
}

bool MarkBackupComplete()
{
	std::string dir = WorkPath(kBackupDir);
	std::string marker = dir + "/" + kCompleteMarker;
	slib::UniqueFd fd{
	        open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
	static constexpr char kText[] = "every partition copied and compared\n";
	bool ok = fd && slib::SLIBIWriteAll(fd.get(), kText, sizeof(kText) - 1) == 0;
	ok = ok && fsync(fd.get()) == 0;
	ok = fd.Close() == 0 && ok;
	if (!ok || slib::SyncDir(dir.c_str()) != 0) {
		syslog(LOG_ERR, "%s(%d): cannot mark %s complete: (%d) %s.", kFunc, __LINE__,
		       dir.c_str(), errno, strerror(errno));
		return false;
	}
	return true;
}

} // namespace updt::flash

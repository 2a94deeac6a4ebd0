/* The backup set: copies of every partition that the rollback restores from.
 * A power cut or a failed rollback can leave one behind; only a set that
 * was finished (every copy compared with its partition, then the marker
 * written and synced) is ever kept or trusted. */
#include "flash_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/dir_sync.h"
#include "toolkit/raii.h"
#include "command/command_internal.h"
#include "toolkit/new_file.h"

namespace updt::flash
{

namespace
{

constexpr char kFunc[] = "UPDTBackupOldPartition";
/* Not a backup file: those all begin kBackupFilePrefix. */
constexpr char kCompleteMarker[] = "complete";

bool Exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

bool Remove(const std::string &dir)
{
	/* Its marker goes first: a set that a cut leaves half removed is
	 * never restored from. */
	if (!UnmarkBackup(dir))
		return false;
	std::string cmd = "/bin/rm -rf " + ShellQuote(dir);
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	return ExecuteBounded(cmd) == 0;
}

} // namespace

std::string BackupFile(std::string_view part)
{
	return WorkPath(kBackupDir) + "/" + kBackupFilePrefix + std::string(part);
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

namespace
{

/* The device against the file, over the file's first limit bytes (whole:
 * all of both, their lengths equal). */
bool Compare(const char *dev, const std::string &file, uint64_t limit, bool whole, bool quiet)
{
	slib::UniqueFd a{open(dev, O_RDONLY | O_CLOEXEC)};
	slib::UniqueFd b = OpenRegular(file, false);
	if (!a || !b) {
		syslog(LOG_ERR, "%s(%d): open [%s] error: (%d) %s.", kFunc, __LINE__,
		       a ? file.c_str() : dev, errno, strerror(errno));
		return false;
	}
	static unsigned char da[16384], db[16384];
	uint64_t offset = 0;
	for (;;) {
		size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(db), limit - offset));
		ssize_t nb = ReadFull(b.get(), db, want);
		ssize_t na =
		        ReadFull(a.get(), da, whole ? want : static_cast<size_t>(nb > 0 ? nb : 0));
		if (na < 0 || nb < 0) {
			syslog(LOG_ERR, "%s(%d): read [%s] error: (%d) %s.", kFunc, __LINE__,
			       na < 0 ? dev : file.c_str(), errno, strerror(errno));
			return false;
		}
		if (na != nb || std::memcmp(da, db, static_cast<size_t>(na)) != 0) {
			if (!quiet)
				syslog(LOG_ERR,
				       "%s(%d): backup [%s] differs from [%s] at offset 0x%llX",
				       kFunc, __LINE__, file.c_str(), dev,
				       static_cast<unsigned long long>(offset));
			return false;
		}
		if (na == 0)
			return true;
		offset += static_cast<uint64_t>(na);
	}
}

} // namespace

bool SameBytes(const char *dev, const std::string &file, bool quiet)
{
	return Compare(dev, file, UINT64_MAX, true, quiet);
}

bool DeviceStartsWith(const char *dev, const std::string &file, uint64_t limit)
{
	return Compare(dev, file, limit, false, false);
}

bool BackupMatches(const char *dev, const std::string &file)
{
	if (!SameBytes(dev, file, false))
		return false;
	/* The marker that follows may claim only what is on disk. */
	slib::UniqueFd b = OpenRegular(file, true);
	if (!b || fsync(b.get()) != 0) {
		syslog(LOG_ERR, "%s(%d): fsync [%s] error: (%d) %s.", kFunc, __LINE__, file.c_str(),
		       errno, strerror(errno));
		return false;
	}
	return true;
}

bool MakeBackupDir()
{
	std::string dir = WorkPath(kBackupDir);
	std::string cmd = "/bin/rm -rf " + ShellQuote(dir);
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	/* mkdir takes the umask off its mode: the mode is set again. */
	if (ExecuteBounded(cmd) < 0 || mkdir(dir.c_str(), 0700) != 0 ||
	    chmod(dir.c_str(), 0700) != 0) {
		syslog(LOG_ERR, "%s(%d): cannot make %s: (%d) %s.", kFunc, __LINE__, dir.c_str(),
		       errno, strerror(errno));
		return false;
	}
	return true;
}

bool MakeBackupFile(const std::string &file)
{
	(void) unlink(file.c_str());
	slib::UniqueFd fd{
	        open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
	if (!fd || fchmod(fd.get(), 0600) != 0 || fd.Close() != 0) {
		syslog(LOG_ERR, "%s(%d): cannot make %s: (%d) %s.", kFunc, __LINE__, file.c_str(),
		       errno, strerror(errno));
		return false;
	}
	return true;
}

bool MarkBackupComplete()
{
	std::string dir = WorkPath(kBackupDir);
	std::string marker = dir + "/" + kCompleteMarker;
	if (slib::SLIBIWriteNewFile(marker.c_str(), "every partition copied and compared\n") != 0 ||
	    slib::SyncDir(dir.c_str()) != 0) {
		syslog(LOG_ERR, "%s(%d): cannot mark %s complete: (%d) %s.", kFunc, __LINE__,
		       dir.c_str(), errno, strerror(errno));
		return false;
	}
	return true;
}

bool UnmarkBackup(const std::string &dir)
{
	std::string marker = dir + "/" + kCompleteMarker;
	if (unlink(marker.c_str()) != 0) {
		if (errno == ENOENT)
			return true;
		syslog(LOG_ERR, "%s(%d): cannot remove %s: (%d) %s.", "UPDTRemoveBackup", __LINE__,
		       marker.c_str(), errno, strerror(errno));
		return false;
	}
	return slib::SyncDir(dir.c_str()) == 0;
}

} // namespace updt::flash

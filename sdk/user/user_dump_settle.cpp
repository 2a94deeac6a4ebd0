/* Putting the account files of a dump in place as one set: the marker that
 * makes the set complete and the settling of a set, steps 3 to 5 of the
 * sequence described at QELOUserDBDump (user_db_dump.cpp). */
#include "user_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/dir_sync.h"
#include "internal/log.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "user_dump_settle";

bool Exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

/* Both folders of the account files. */
int SyncFolders()
{
	if (slib::SyncParentDir(QELO_USER_SMBPASSWD) != 0 ||
	    slib::SyncParentDir(QELO_USER_PASSWD) != 0) {
		QELO_LOG(LOG_ERR, "fsync() failed!! errno=%d/%m", errno);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

} // namespace

namespace qelo
{

int USERIMarkTmpFilesComplete() noexcept
{
	if (SyncFolders() != 0)
		return -1;
	slib::UniqueFd fd(
	        open(kUserDumpMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
	if (!fd || fsync(fd.get()) != 0 || slib::SyncParentDir(kUserDumpMarker) != 0) {
		QELO_LOG(LOG_ERR, "fail to mark [%s]. errno=%d/%m", kUserDumpMarker, errno);
		if (fd)
			(void) unlink(kUserDumpMarker);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

int USERISettleTmpFiles() noexcept
{
	struct stat st;
	if (lstat(kUserDumpMarker, &st) != 0 || !S_ISREG(st.st_mode))
		return USERIRemoveTmpFiles();
	if (USERIRenameTmpFiles() != 0 || SyncFolders() != 0)
		return -1;
	if (unlink(kUserDumpMarker) != 0) {
		QELO_LOG(LOG_WARNING, "remove %s file failed!", kUserDumpMarker);
		return SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	(void) slib::SyncParentDir(kUserDumpMarker);
	return 0;
}

int USERISettleTmpFilesLeft() noexcept
{
	bool any = Exists(kUserDumpMarker);
	for (const char *file : kUserDumpFiles)
		any = any || Exists(std::string(file) + QELOI_USER_DUMP_TMP_SUFFIX);
	if (!any)
		return 0;
	RebuildLock lock;
	if (lock.Take(kUserCache) != 0)
		return -1;
	return USERISettleTmpFiles();
}

} // namespace qelo

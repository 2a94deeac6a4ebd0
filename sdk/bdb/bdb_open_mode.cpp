/* Opening a btree file of the record store. */
#include "qelo/bdb.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_open_mode";

enum class Found { Absent, Trusted, Untrusted };

/* lstat, not stat: a link planted under the cache's name is never followed. */
Found Inspect(const char *path)
{
	struct stat st;
	if (lstat(path, &st) != 0)
		return errno == ENOENT ? Found::Absent : Found::Trusted;
	return qelo::BDBIFileTrusted(st) ? Found::Trusted : Found::Untrusted;
}

/* The database library creates a missing file by its name, following a link
 * that someone may plant there first; creating it here exclusively leaves it
 * nothing to create. 1 when the file was made here, 0 when one appeared. */
int CreateFresh(const char *path, mode_t mode)
{
	int fd = open(path, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
	if (fd < 0)
		return 0;
	(void) close(fd);
	return 1;
}

/* *created tells whether the file was made by this open. */
DB *OpenTree(const char *path, int flags, mode_t mode, int dup, bool create, bool *created)
{
	*created = false;
	BTREEINFO info{};
	info.flags = R_DUP;
	const BTREEINFO *pinfo = dup == 1 ? &info : nullptr;

	Found found = Inspect(path);
	if (found == Found::Untrusted) {
		if (!create) {
			errno = EACCES;
			return nullptr;
		}
		slib::SLIBILog(LOG_ERR, "%s:%d untrusted tree file [%s] removed.", kSrc, __LINE__,
		               path);
		/* A directory planted at the name is moved out of the way. */
		struct stat st;
		if (unlink(path) != 0 && errno != ENOENT &&
		    (lstat(path, &st) != 0 || slib::SLIBISetAside(path, st) != 0))
			return nullptr;
		found = Found::Absent;
	}
	for (int attempt = 0;; attempt++) {
		int open_flags = flags;
		if (create && found == Found::Absent) {
			/* An empty file made here is a new tree: truncating it tells
			 * the library so, and the exclusive creation is done. */
			if (CreateFresh(path, mode)) {
				*created = true;
				open_flags = (flags & ~O_EXCL) | O_TRUNC;
			} else if (Inspect(path) != Found::Trusted) {
				/* Something took the name first: only a file that
				 * passes the checks is opened, never a link. */
				errno = EACCES;
				return nullptr;
			}
		}
		DB *db = dbopen(path, open_flags, mode, DB_BTREE, pinfo);
		if (db || !create || found != Found::Trusted || attempt > 0 || errno != EINVAL)
			return db;
		/* An existing file that is no btree was cut short by a crash; as a
		 * cache it is rebuilt from its text file, so start afresh. */
		slib::SLIBILog(LOG_ERR, "%s:%d damaged tree file [%s] removed.", kSrc, __LINE__,
		               path);
		if (unlink(path) != 0) {
			errno = EINVAL;
			return nullptr;
		}
		found = Found::Absent;
	}
}

} // namespace

PQELOBDB QELOBDbOpenMode(const char *szPath, int fOpenFlags, int fDup, mode_t mode) noexcept
{
	if (!szPath || !*szPath)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	slib::MallocPtr<QELOBDB> handle{static_cast<PQELOBDB>(std::calloc(1, sizeof(QELOBDB)))};
	if (!handle)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);

	bool created = false;
	DB *db = OpenTree(szPath, fOpenFlags, mode, fDup, (fOpenFlags & O_CREAT) != 0, &created);
	if (!db) {
		int err = errno;
		int code = qelo::BDBIErrCode(qelo::BdbCall::Open, err);
		if (code == ERR_OPEN_FAILED) {
			errno = err;
			slib::SLIBILog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", kSrc,
			               __LINE__, err);
		}
		return SLIB_FAIL_NULL(code);
	}

	/* Between the checks and the open the name may have been replaced: judge
	 * the file actually opened, and require that the name is that very file
	 * and not a link swapped in meanwhile (the library follows links). */
	struct stat st, named;
	int fd = db->fd(db);
	if (fd < 0 || fstat(fd, &st) != 0 || !qelo::BDBIFileTrusted(st) ||
	    lstat(szPath, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
		(void) db->close(db);
		slib::SLIBILog(LOG_ERR, "%s:%d untrusted tree file [%s] refused.", kSrc, __LINE__,
		               szPath);
		return SLIB_FAIL_NULL(ERR_PERMISSION_DENIED);
	}
	/* A file made here gets the mode whatever the umask; an existing one only
	 * ever loses bits: a reader that opens a private tree with the default
	 * mode must not make its hashes readable by all. */
	mode_t want = created ? mode : st.st_mode & mode & 07777;
	if (geteuid() == 0 && (st.st_mode & 07777) != want && fchmod(fd, want) != 0)
		slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", kSrc, __LINE__, errno);

	handle->pBtree = db;
	handle->iCursorType = BDB_CURSOR_NEXT;
	return handle.release();
}

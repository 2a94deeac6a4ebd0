/* The lock table, the check of the lock directory and the release of a row. */
#include "lock_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/log.h"
#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"
#include "toolkit/trust.h"

namespace slib
{

constinit LockRow g_lock_table[kLockRowCount] = {
        {"lock_qeloinfo", 0x800, -1, 0, 0},   {"lock_pw", 0x10, -1, 0, 0},
        {"lock_gr", 0x20, -1, 0, 0},          {"lock_rc", 0x80, -1, 0, 0},
        {"lock_host", 0x100, -1, 0, 0},       {"lock_smb", 0x40, -1, 0, 0},
        {"lock_exports", 0x200, -1, 0, 0},    {"lock_nw", 0x400, -1, 0, 0},
        {"lock_apple", 0x1000, -1, 0, 0},     {"lock_snmp", 0x2000, -1, 0, 0},
        {"lock_win", 0x4000, -1, 0, 0},       {"lock_tapebkp", 0x8000, -1, 0, 0},
        {"lock_connect", 0x10000, -1, 0, 0},  {"lock_usbidmap", 0x20000, -1, 0, 0},
        {"lock_duseruid", 0x40000, -1, 0, 0}, {"lock_dusergid", 0x80000, -1, 0, 0},
        {"lock_fstab", 0x100000, -1, 0, 0},   {"lock_hotswap", 0x200000, -1, 0, 0},
};
constinit std::mutex g_lock_table_mutex;
constinit thread_local int g_thread_holds = 0;

namespace
{

constexpr char kSrc[] = "lock_internal";
constexpr char kLockDir[] = "/tmp/lock";
/* About two seconds of a user re-making the name before each attempt. */
constexpr int kDirAttempts = 200;

/* /tmp is writable by everybody: a directory planted there before us could
 * let its owner swap lock files for links to files that root then creates,
 * or simply remove them under a holder. */
bool Trusted(const struct stat &st)
{
	return S_ISDIR(st.st_mode) &&
	       SLIBITrusted(st, SLIBIOwners::SelfOrRoot, kSLIBINoOthersWrite);
}

/* A lock file is any regular file; a missing one is created empty, 0644
 * whatever the umask, as ordinary users' programs open it to read. Never
 * truncated, since another process may hold it, and never through a link. */
int EnsureLockFile(int dirfd, const char *name)
{
	struct stat st;
	if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
		return 0;
	/* O_NONBLOCK: a FIFO in its place must fail the check, not hang it. */
	UniqueFd fd{SLIBILockFileOpen(dirfd, name, O_RDONLY | O_CREAT)};
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return 0;
}

/* Root moves an entry at the lock directory's name that is not its own
 * directory out of the way (a link, a file, another user's directory, one
 * that others may write): true when the name is free again. Any other
 * process may only report it. */
bool SetAside()
{
	struct stat st;
	if (lstat(kLockDir, &st) != 0)
		return errno == ENOENT;
	if (Trusted(st))
		return true; /* replaced meanwhile by a process that made it right */
	if (geteuid() == 0 && SLIBISetAside(kLockDir, st) == 0)
		return true;
	SLIBILog(LOG_ERR, "%s is not root's own (uid %u, mode %o): not used", kLockDir,
	         static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode));
	return false;
}

/* Makes the directory whole under a private name, "/tmp/lock.XXXXXX" (0700
 * until its lock files are in it, then 0755), and renames it into place:
 * nobody else can take a name inside it meanwhile, and an empty folder that
 * another user made at the name since this call looked is replaced, as
 * the rename does. true when it was put in place, or another entry holds
 * the name (the caller judges that one). */
bool MakeInPlace()
{
	char made[] = "/tmp/lock.XXXXXX";
	if (!mkdtemp(made))
		return false;
	UniqueFd dir{open(made, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
	bool ok = dir && fchmod(dir.get(), 0755) == 0;
	for (const LockRow &row : g_lock_table) {
		if (ok)
			ok = EnsureLockFile(dir.get(), row.name) == 0;
	}
	if (ok && rename(made, kLockDir) == 0)
		return true;
	const bool taken = ok && (errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR ||
	                          errno == EISDIR);
	for (const LockRow &row : g_lock_table) {
		if (dir)
			(void) unlinkat(dir.get(), row.name, 0);
	}
	(void) rmdir(made);
	return taken;
}

} // namespace

int SLIBILockFileOpen(int dirfd, const char *name, int flags) noexcept
{
	int fd = openat(dirfd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
	/* Whatever the umask of the call that created it: a lock file of this
	 * process's user is 0644. */
	struct stat st;
	if (fd >= 0 && (flags & O_CREAT) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
	    SLIBITrusted(st, SLIBIOwners::Self, 0) && (st.st_mode & 07777) != 0644)
		(void) fchmod(fd, 0644);
	return fd;
}

int SLIBILockDirOpen() noexcept
{
	/* An entry at the name that is not ours is moved aside and the
	 * directory made afresh, as often as another user re-makes the name
	 * first, for a bounded time. */
	for (int attempt = 0; attempt < kDirAttempts; attempt++) {
		if (attempt >= 10)
			(void) usleep(10000);
		UniqueFd dir{open(kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
		struct stat st;
		if (dir && fstat(dir.get(), &st) == 0 && Trusted(st)) {
			for (const LockRow &row : g_lock_table) {
				if (EnsureLockFile(dir.get(), row.name) != 0)
					return -1;
			}
			return dir.release();
		}
		const bool missing = !dir && errno == ENOENT;
		if ((!missing && !SetAside()) || !MakeInPlace())
			break;
	}
	SLIBILog(LOG_ERR, "%s not usable: the call that needs its locks fails", kLockDir);
	return SLIB_FAIL(ERR_LOCK_DIR_FAILED);
}

int SLIBILockRowRelease(LockRow &row) noexcept
{
	int err = 0;
	if (flock(row.fd, LOCK_UN) != 0)
		err = errno;
	/* Linux frees the descriptor even when close reports an error. */
	if (close(row.fd) != 0 && !err)
		err = errno;
	row.fd = -1;
	row.holds = 0;
	row.op = 0;
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

} // namespace slib

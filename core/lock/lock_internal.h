/* The process-wide lock table, shared by the files of the lock module. */
#ifndef CORE_LOCK_LOCK_INTERNAL_H
#define CORE_LOCK_LOCK_INTERNAL_H

#include <mutex>

namespace slib
{

constexpr int kLockShared = 5;    /* LOCK_SH | LOCK_NB */
constexpr int kLockExclusive = 6; /* LOCK_EX | LOCK_NB */
constexpr int kLockOpMask = 0xF;

/* One family: free (fd -1, holds 0) or held (fd open and flocked with op,
 * holds >= 1). */
struct LockRow {
	const char *name; /* file name under the lock directory */
	int mask;
	int fd;
	int holds;
	int op;
};

constexpr int kLockRowCount = 18;

/* In the order in which one request takes its families. */
extern constinit LockRow g_lock_table[kLockRowCount];
/* Guards the table: the threads of a process share its holds, as they
 * share its descriptors. A forked child, alone in its process, drops its
 * rows without it. */
extern constinit std::mutex g_lock_table_mutex;

/* The holds that the calling thread took and has not given back: a thread
 * that holds none waits behind a writer waiting for a family, also where
 * other threads of its process hold that family (file_lock.cpp). */
extern constinit thread_local int g_thread_holds;

/* Checks the lock directory and every lock file as SLIBFileLockCheckDir
 * does and returns a descriptor of the checked directory, or -1 with the
 * code recorded. Opening the lock files through it keeps a directory
 * swapped in after the check out of the way. */
int SLIBILockDirOpen() noexcept;

/* Opens the lock file name in dirfd with flags (O_CREAT allowed), never
 * through a link nor blocking; one it creates is 0644 whatever the umask.
 * The descriptor, or -1 with errno. */
int SLIBILockFileOpen(int dirfd, const char *name, int flags) noexcept;

/* Unlocks and closes a held row and marks it free, whatever fails.
 * 0, or -1 with errno of the first failure. */
int SLIBILockRowRelease(LockRow &row) noexcept;

} // namespace slib

#endif

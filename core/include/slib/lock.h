/* slib/lock.h - the named lock files under /tmp/lock/.
 *
 * Every program that reads or changes a family of configuration files first
 * takes that family's lock file with flock: shared to read, exclusive to
 * change. One request takes several families, each selected by one mask bit,
 * in the fixed order of the table (lock_qeloinfo, lock_pw, lock_gr, lock_rc,
 * lock_host, lock_smb, lock_exports, lock_nw, then the rest by mask value).
 * Holds are counted per process: a family this process holds can be taken
 * again, and is unlocked only at its last release. The table is process-wide
 * and unguarded (one thread). Lock descriptors are close-on-exec; a forked
 * child that does not exec calls SLIBFileLockCloseAll first.
 */
#ifndef SLIB_LOCK_H
#define SLIB_LOCK_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Mask bits of the families, each naming its file under /tmp/lock/. */
enum {
	lock_pw = 0x10,
	lock_gr = 0x20,
	lock_smb = 0x40,
	lock_rc = 0x80,
	lock_host = 0x100,
	lock_exports = 0x200,
	lock_nw = 0x400,
	lock_qeloinfo = 0x800,
	lock_apple = 0x1000,
	lock_snmp = 0x2000,
	lock_win = 0x4000,
	lock_tapebkp = 0x8000,
	lock_connect = 0x10000,
	lock_usbidmap = 0x20000,
	lock_duseruid = 0x40000,
	lock_dusergid = 0x80000,
	lock_fstab = 0x100000,
	lock_hotswap = 0x200000,
};

/* Takes every family in request: its mask bits ORed with the flock operation
 * in the low four bits, LOCK_SH | LOCK_NB (5) or LOCK_EX | LOCK_NB (6); e.g.
 * lock_pw | lock_gr | lock_smb | LOCK_EX | LOCK_NB. All or nothing: an
 * attempt that cannot take every family gives back what it took and is
 * retried every 50 ms for timeout seconds (0: one attempt). 0, or -1 with
 * ERR_BAD_PARAMETER (other low bits), ERR_LOCK_FAILED (held elsewhere after
 * the timeout, or an exclusive request on a family this process holds
 * shared: at once), or the code of SLIBFileLockCheckDir. On failure the
 * holds are as before the call. While an exclusive request waits, shared
 * requests of a process that holds no family wait behind it (the gate file
 * "<name>.waiting" beside the lock file), so readers cannot starve it. */
int ErrSLIBFileLock(int request, int timeout) SLIB_NOEXCEPT;

/* Drops one hold of each family in mask that this process holds, unlocking
 * and closing at the last one; low bits select nothing, so a request word
 * may be passed back. 0, or -1 with ERR_UNLOCK_FAILED when an unlock or
 * close failed (the family is free in this process all the same). */
int ErrSLIBFileUnlock(int mask) SLIB_NOEXCEPT;

/* Makes sure /tmp/lock/ (created 0755 when missing) and every lock file
 * exist. A directory is trusted only when it is one, not a link, owned by
 * root or this process's user and writable by nobody else; lock files are
 * created without following links and never truncated. 0, or -1 with
 * ERR_LOCK_DIR_FAILED or ERR_OPEN_FAILED. */
int SLIBFileLockCheckDir(void) SLIB_NOEXCEPT;

/* For a forked child: closes every lock descriptor without unlocking (the
 * parent's open file keeps its lock) and clears every hold count. 0, or -1
 * when a close failed (nothing recorded). */
int SLIBFileLockCloseAll(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

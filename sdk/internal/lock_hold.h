/* A hold of lock files taken by one call and given back by that call only.
 *
 * Holds are counted per process, so a call that releases what it never
 * took would drop its caller's hold under it; this holder releases only a
 * request that succeeded, and only once. An exclusive hold of the users or
 * the groups also holds the system tools' lock of the account files
 * (pwd_lock.h) for as long, taken before the families. */
#ifndef SDK_INTERNAL_LOCK_HOLD_H
#define SDK_INTERNAL_LOCK_HOLD_H

#include <sys/file.h>

#include "slib/err.h"
#include "slib/lock.h"
#include "internal/pwd_lock.h"

namespace qelo
{

class LockHold
{
public:
	LockHold() = default;
	LockHold(const LockHold &) = delete;
	LockHold &operator=(const LockHold &) = delete;
	~LockHold() { (void) Release(); }

	/* Takes the families of request (mask | LOCK_SH or LOCK_EX, LOCK_NB)
	 * within 5 seconds. 0; -1 with ERR_LOCK_FAILED recorded for szSrc at
	 * line (nothing held). A writer of no file the system's account tools
	 * write (the FTP chroot list) passes account_files false and takes the
	 * named families only. */
	int Take(int request, const char *szSrc, int line, bool account_files = true)
	{
		/* The system tools' lock first: waiting for it holds no family,
		 * so look-ups go on meanwhile. */
		const bool files = account_files && (request & 0xF) == (LOCK_EX | LOCK_NB) &&
		                   (request & (lock_pw | lock_gr));
		if (files && AccountFilesLock() != 0) {
			SLIBErrSet(ERR_LOCK_FAILED, szSrc, line);
			return -1;
		}
		if (ErrSLIBFileLock(request, 5) != 0) {
			if (files)
				AccountFilesUnlock();
			SLIBErrSet(ERR_LOCK_FAILED, szSrc, line);
			return -1;
		}
		files_ = files;
		mask_ = request & ~0xF;
		return 0;
	}
	/* Gives the hold back (nothing when none is held). 0; -1 with
	 * ERR_UNLOCK_FAILED. */
	int Release()
	{
		int mask = mask_;
		mask_ = 0;
		if (files_)
			AccountFilesUnlock();
		files_ = false;
		return mask ? ErrSLIBFileUnlock(mask) : 0;
	}

private:
	int mask_ = 0;
	bool files_ = false;
};

} // namespace qelo

#endif

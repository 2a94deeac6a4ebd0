/* A hold of lock files taken by one call and given back by that call only.
 *
 * Holds are counted per process, so a call that releases what it never
 * took would drop its caller's hold under it; this holder releases only a
 * request that succeeded, and only once. */
#ifndef SDK_INTERNAL_LOCK_HOLD_H
#define SDK_INTERNAL_LOCK_HOLD_H

#include "slib/err.h"
#include "slib/lock.h"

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
	 * line (nothing held). */
	int Take(int request, const char *szSrc, int line)
	{
		if (ErrSLIBFileLock(request, 5) != 0) {
			SLIBErrSet(ERR_LOCK_FAILED, szSrc, line);
			return -1;
		}
		mask_ = request & ~0xF;
		return 0;
	}
	/* Gives the hold back (nothing when none is held). 0; -1 with
	 * ERR_UNLOCK_FAILED. */
	int Release()
	{
		int mask = mask_;
		mask_ = 0;
		return mask ? ErrSLIBFileUnlock(mask) : 0;
	}

private:
	int mask_ = 0;
};

} // namespace qelo

#endif

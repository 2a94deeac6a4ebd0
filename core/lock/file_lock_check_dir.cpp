/* Making sure the lock directory and the lock files exist. */
#include "slib/lock.h"

#include <unistd.h>

#include "lock_internal.h"

int SLIBFileLockCheckDir(void) noexcept
{
	int dirfd = slib::SLIBILockDirOpen();
	if (dirfd < 0)
		return -1;
	(void) close(dirfd);
	return 0;
}

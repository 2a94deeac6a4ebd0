/* Dropping the inherited lock descriptors in a forked child. */
#include "slib/lock.h"

#include <unistd.h>

#include "lock_internal.h"

int SLIBFileLockCloseAll(void) noexcept
{
	/* No LOCK_UN: the lock belongs to the open file that the parent shares
	 * with this child, and unlocking it here would end the parent's hold. */
	int rc = 0;
	slib::g_thread_holds = 0;
	for (slib::LockRow &row : slib::g_lock_table) {
		row.holds = 0;
		if (row.fd < 0)
			continue;
		if (close(row.fd) != 0)
			rc = -1;
		row.fd = -1;
		row.op = 0;
	}
	return rc;
}

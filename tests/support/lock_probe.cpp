#include "support/lock_probe.h"

#include <sys/file.h>

#include "slib/lock.h"
#include "support/process.h"

namespace qelo::test
{

bool OthersCanLock(int locks)
{
	return InChild([locks] {
		(void) SLIBFileLockCloseAll();
		return ErrSLIBFileLock(locks | LOCK_EX | LOCK_NB, 0) == 0;
	});
}

} // namespace qelo::test

/* One key of the system settings file written under the file's lock. */
#include "internal/qeloinfo.h"

#include <sys/file.h>

#include "slib/file.h"
#include "slib/lock.h"

namespace qelo
{

unsigned QELOIInfoSetKey(const char *szKey, const char *szValue) noexcept
{
	if (ErrSLIBFileLock(lock_qeloinfo | LOCK_EX | LOCK_NB, 5) != 0)
		return kInfoNoLock;
	unsigned failed = 0;
	if (SLIBFileSetKeyValue(kQeloInfo, szKey, szValue, "%s=\"%s\"\n") <= 0)
		failed |= kInfoNotWritten;
	if (ErrSLIBFileUnlock(lock_qeloinfo) != 0)
		failed |= kInfoNotUnlocked;
	return failed;
}

} // namespace qelo

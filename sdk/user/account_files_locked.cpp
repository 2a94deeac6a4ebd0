/* A change of the account files made outside the user and group calls. */
#include "qeloi/account_files_locked.h"

#include <sys/file.h>

#include "internal/lock_hold.h"
#include "slib/lock.h"

namespace
{
constexpr char kSrc[] = "account_files_locked";
} // namespace

int AccountFilesLocked(int (*pfn)(void *pArg), void *pArg) noexcept
{
	qelo::LockHold hold;
	if (hold.Take(lock_pw | lock_gr | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = pfn(pArg);
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

/* A change of the account files made outside the user calls. */
#include "qeloi/account_files_locked.h"

#include <sys/file.h>

#include "internal/lock_hold.h"
#include "slib/lock.h"

namespace
{
constexpr char kSrc[] = "account_files_locked";
} // namespace

int AccountFilesLocked(int (*pfn)(void)) noexcept
{
	qelo::LockHold hold;
	if (hold.Take(lock_pw | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = pfn();
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

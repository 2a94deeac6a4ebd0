/* Finishing the renames a killed change left. */
#include "qeloi/renames_finish.h"

#include <sys/file.h>

#include "internal/lock_hold.h"
#include "renames/pending_renames.h"
#include "slib/lock.h"

namespace
{
constexpr char kSrc[] = "account_renames_finish";
} // namespace

int AccountRenamesFinish(void) noexcept
{
	qelo::LockHold hold;
	if (hold.Take(lock_pw | lock_gr | lock_smb | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = qelo::PendingRenamesReplay();
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

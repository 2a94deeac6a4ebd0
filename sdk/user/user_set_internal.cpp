/* Creating, updating and renaming a batch of users, and bringing every
 * place that names them into step. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <sys/file.h>

#include "toolkit/fail.h"
#include "toolkit/raii.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "slib/lock.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_set_internal";
constexpr int kLocks = lock_pw | lock_gr | lock_smb;

/* Step 4 of the batch: every user into the store. */
void StoreUsers(PQELOUSERDB db, const qelo::UserSetBatch &b, PSLIBSZHASH *map)
{
	for (int i = 0; i < b.n; i++) {
		PQELOUSER user = b.rgpUser[i];
		if (!user) {
			SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
			continue;
		}
		int kept = 0;
		int rc = b.rgszOldName[i] ? UserSetUpdate(db, b.rgszOldName[i], user, map, &kept,
		                                          b.rgszStored[i])
		                          : UserSetNew(db, user);
		if (rc == 0)
			b.rgState[i] = static_cast<unsigned char>(
			        qelo::kUserSetWritten | (kept ? qelo::kUserSetPasswdKept : 0));
	}
	/* An update under the very same name as stored is no rename. */
	for (int i = 0; i < b.n; i++) {
		if (!(b.rgState[i] & qelo::kUserSetWritten) || !b.rgszOldName[i] ||
		    std::strcmp(b.rgszStored[i], b.rgpUser[i]->szName) != 0)
			continue;
		char key[qelo::kUserKeySize];
		if (qelo::USERIUpperKey(b.rgszStored[i], key) > 0)
			(void) SzSLIBSzHashRemoveKey(*map, key);
	}
}

int Run(const qelo::UserSetBatch &b, qelo::LockHold *locks)
{
	qelo::HashHolder map(SLIBSzHashAlloc(512));
	if (!map.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (locks->Take(kLocks | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	qelo::UserDbHolder store(QELOUserDBOpen());
	if (!store.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);

	/* A group or share store made later would be built against the
	 * renamed users and lose the old names before they could be renamed
	 * in it. */
	QELOGroupDBClose(QELOGroupDBOpen());
	if (PQELOSHAREDB shares = QELOShareDBOpen())
		QELOShareDBClose(shares);
	StoreUsers(store.p, b, &map.p);
	/* A user's failure, for the caller to read once the steps after it
	 * have run. */
	const qelo::ErrRecord failure;
	qelo::USERISetSignalScheduler();
	bool any = false;
	for (int i = 0; i < b.n; i++)
		any = any || (b.rgState[i] & qelo::kUserSetWritten);
	if (!any) {
		failure.Restore();
		return -1;
	}
	if (QELOUserDBDump(store.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOUserDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	store.Reset();

	if (map.p->nKey > 0) {
		if (QELOUserModifySmbConf(map.p) != 0)
			QELO_LOG(LOG_ERR, "QELOUserModifySmbConf failed. qeloerr=0x%04X",
			         SLIBErrGet());
		if (QELOUserModifyGroup(map.p) != 0)
			QELO_LOG(LOG_ERR, "QELOUserModifyGroup failed. qeloerr=0x%04X",
			         SLIBErrGet());
	}
	qelo::USERISetFollowAccounts(b);
	qelo::USERISetFollowHomes(b);
	return qelo::USERISetFollowFtpChroot(b);
}

} // namespace

int UserSetInternal(const char *const *rgszOldName, PQELOUSER const *rgpUser, int n) noexcept
{
	int rc = 0;
	qelo::LockHold locks;
	if (!rgszOldName || !rgpUser || n < 0) {
		rc = SLIB_FAIL(ERR_BAD_PARAMETER);
	} else if (n > 0) {
		slib::MallocPtr<unsigned char> state(
		        static_cast<unsigned char *>(std::calloc(static_cast<size_t>(n), 1)));
		slib::MallocPtr<char[qelo::kUserKeySize]> stored(
		        static_cast<char(*)[qelo::kUserKeySize]>(
		                std::calloc(static_cast<size_t>(n), qelo::kUserKeySize)));
		if (!state || !stored) {
			rc = SLIB_FAIL(ERR_OUT_OF_MEMORY);
		} else {
			const qelo::UserSetBatch batch{rgszOldName, rgpUser, n, state.get(),
			                               stored.get()};
			rc = Run(batch, &locks);
		}
	}
	if (locks.Release() != 0)
		rc = -1;
	/* The system daemon hears of every call, also of one that changed
	 * nothing. */
	return qelo::USERINotifyScemd(rc);
}

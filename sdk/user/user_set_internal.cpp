/* Creating, updating and renaming a batch of users, and bringing every
 * place that names them into step. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <vector>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "renames/pending_renames.h"
#include "slib/lock.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_set_internal";
constexpr int kLocks = lock_pw | lock_gr | lock_smb;

/* Every user of the batch into the store; one that fails is skipped and the
 * others are still stored, so that the follow-up steps see which were. map
 * tells the same user twice in the batch. */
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
}

/* The renames the batch made, in its order, each on the store as the ones
 * before it left it. */
std::vector<qelo::PendingRename> Made(const qelo::UserSetBatch &b)
{
	std::vector<qelo::PendingRename> made;
	for (int i = 0; i < b.n; i++) {
		if ((b.rgState[i] & qelo::kUserSetWritten) && b.rgszOldName[i])
			made.push_back({b.rgszStored[i], b.rgpUser[i]->szName, b.rgpUser[i]->uid});
	}
	return made;
}

int Run(const qelo::UserSetBatch &b, qelo::LockHold *locks)
{
	qelo::HashHolder map(SLIBSzHashAlloc(512));
	if (!map.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (locks->Take(kLocks | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	/* Renames an earlier call left half carried come first: until they
	 * are in the groups and shares, no other change may build on them. */
	if (qelo::PendingRenamesReplay() != 0)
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
	/* On disk before the account files name the new users, so that a
	 * rename cut short after them is still carried by the next call. */
	qelo::PendingRenames renames;
	if (qelo::PendingRenamesPlan(Made(b), store.p, &renames) != 0)
		return -1;
	if (!renames.phases.empty() && qelo::PendingRenamesSave(renames) != 0)
		return -1;
	/* The store is closed right after its dump. */
	qelo::CacheSealByClosing(qelo::UserCacheRef(store.p).ref);
	if (QELOUserDBDump(store.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOUserDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	store.Reset();

	int carried = renames.phases.empty() ? 0 : qelo::PendingRenamesCarry(&renames);
	const qelo::ErrRecord carry_failure;
	qelo::USERISetFollowAccounts(b);
	qelo::USERISetFollowHomes(b);
	/* A renamed user some place still knows by the old name is no
	 * success. */
	if (carried != 0) {
		carry_failure.Restore();
		return -1;
	}
	return 0;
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

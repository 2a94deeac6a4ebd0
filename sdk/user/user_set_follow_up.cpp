/* What follows a batch of users once the account files hold them: the
 * download scheduler, the guest module, the network-backup accounts and the
 * home folders; and the steps that carry a rename into the home folders and
 * the FTP chroot list. */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "qelo/ftp.h"
#include "qelo/tidemill.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "slib/list.h"
#include "user_internal.h"
#include "toolkit/paths.h"

namespace
{
constexpr char kSrc[] = "user_set_follow_up";
constexpr int kListSize = 1024;

bool Written(const qelo::UserSetBatch &b, int i)
{
	return b.rgpUser[i] && (b.rgState[i] & qelo::kUserSetWritten);
}

/* A written update's old name as the store held it (the home folder and
 * the other places carry that spelling); NULL for a created user. */
const char *OldName(const qelo::UserSetBatch &b, int i)
{
	return b.rgszOldName[i] ? b.rgszStored[i] : nullptr;
}

std::string HomeOf(const char *name)
{
	return std::string(slib::kUserHomeRoot) + "/" + name;
}

/* Returns false when the whole step is to end. A folder already there
 * belongs to someone else (left by a rename while homes were off, say):
 * giving it to the new user would hand over another user's files. */
bool MakeHome(const QELOUSER &user)
{
	std::string home = HomeOf(user.szName);
	if (mkdir(home.c_str(), 0755) != 0) {
		if (errno == EEXIST) {
			QELO_LOG(LOG_WARNING, "user home folder [%s] exists, owner kept.",
			         home.c_str());
			return true;
		}
		QELO_LOG(LOG_ERR, "mkdir user home folder failed. errno:%d, message:%m", errno);
		return false;
	}
	if (chown(home.c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) != 0)
		QELO_LOG(LOG_ERR, "chown user home folder failed.");
	return true;
}

/* Moved with rename(), not through a shell: names come from outside. A
 * folder already gone was moved by an earlier try (or never made). */
void MoveHome(const std::string &old_name, const std::string &new_name)
{
	std::string from = HomeOf(old_name.c_str()), to = HomeOf(new_name.c_str());
	if (rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
		QELO_LOG(LOG_ERR, "cmd failed:rename home [%s] to [%s]. errno:%d, message:%m",
		         from.c_str(), to.c_str(), errno);
}

int Push(PSLIBSZLIST *list, const char *name)
{
	if (SLIBSzListPush(list, name) >= 0)
		return 0;
	QELO_LOG(LOG_ERR, "SLIBSzListPush failed!! qeloerr=0x%04X", SLIBErrGet());
	return -1;
}

} // namespace

namespace qelo
{

void USERISetSignalScheduler() noexcept
{
	char value[4];
	if (SLIBFileGetKeyValue(kQeloInfoDefaults, "support_download", value, sizeof value, 0) >
	            0 &&
	    strcasecmp(value, "yes") == 0 && QELOTidemillSchedulerSignal(SIGUSR1) != 0)
		slib::SLIBILog(LOG_ERR, "%s (%d)Failed to signal scheduled.", __FILE_NAME__,
		               __LINE__);
}

void USERISetFollowAccounts(const UserSetBatch &batch) noexcept
{
	for (int i = 0; i < batch.n; i++) {
		if (!Written(batch, i))
			continue;
		const QELOUSER &user = *batch.rgpUser[i];
		const char *old_name = OldName(batch, i);
		if (std::strcmp(user.szName, "guest") == 0 && SDKISetGuestAfpd(user.szPasswd) != 0)
			QELO_LOG(LOG_ERR, "SDKISetGuestAfpd failed. qeloerr=0x%04X", SLIBErrGet());
		if (NetBackupAuthUserSet(old_name, user.szName, user.szPasswd,
		                         (batch.rgState[i] & kUserSetPasswdKept) != 0) != 0)
			QELO_LOG(LOG_ERR, "NetBackupAuthUserSet [%s] failed. qeloerr=0x%04X",
			         old_name ? old_name : "(null)", SLIBErrGet());
	}
}

void USERISetFollowHomes(const UserSetBatch &batch) noexcept
{
	if (SLIBFileCheckKeyValue(kQeloInfo, "userHomeEnable", "yes", 0) != 1)
		return;
	for (int i = 0; i < batch.n; i++) {
		if (!Written(batch, i))
			continue;
		if (!OldName(batch, i) && !MakeHome(*batch.rgpUser[i]))
			return;
	}
}

void USERIMoveHomes(const std::vector<PendingRename> &phase) noexcept
{
	if (SLIBFileCheckKeyValue(kQeloInfo, "userHomeEnable", "yes", 0) != 1)
		return;
	for (const PendingRename &e : phase) {
		if (!e.IsGroup())
			MoveHome(e.old_name, e.new_name);
	}
}

int USERIRenameFtpChroot(const std::vector<PendingRename> &phase) noexcept
{
	ListHolder new_names(PslSLIBSzListAlloc(kListSize));
	ListHolder old_names(PslSLIBSzListAlloc(kListSize));
	ListHolder chroot(PslSLIBSzListAlloc(kListSize));
	if (!new_names.p || !old_names.p || !chroot.p ||
	    SLIBSzListSort(chroot.p, SZLIST_SORT_NOCASE) != 0) {
		QELO_LOG(LOG_ERR, "Failed to malloc list.");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	if (QELOFTPEnumChrootUser(&chroot.p) < 0) {
		QELO_LOG(LOG_ERR, "QELOFTPEnumChrootUser failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	for (const PendingRename &e : phase) {
		if (e.IsGroup() || SLIBSzListCaseFind(chroot.p, e.old_name.c_str()) < 0)
			continue;
		if (Push(&old_names.p, e.old_name.c_str()) != 0 ||
		    Push(&new_names.p, e.new_name.c_str()) != 0)
			return -1;
	}
	if (new_names.p->nItem == 0 || old_names.p->nItem == 0)
		return 0;
	/* A change of letter case only keeps its entry: the list compares
	 * names without case, so deleting the old spelling would drop the
	 * user. */
	ListHolder gone(PslSLIBSzListAlloc(kListSize));
	if (!gone.p) {
		QELO_LOG(LOG_ERR, "Failed to malloc list.");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	for (int i = 0; i < old_names.p->nItem; i++) {
		const char *name = SzSLIBSzListGet(old_names.p, i);
		if (SLIBSzListCaseFind(new_names.p, name) < 0 && Push(&gone.p, name) != 0)
			return -1;
	}
	/* The new names go in first: a failure between the two steps must not
	 * leave a renamed user unconfined. The add drops from its list the
	 * names the chroot list holds already. */
	if (QELOFTPAddChrootUser(new_names.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOFTPAddChrootUser failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (gone.p->nItem > 0 && QELOFTPDeleteChrootUser(gone.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOFTPDeleteChrootUser failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace qelo

/* The system FTP group and accounts, with regular ones of their names
 * moved out of the way first. */
#include "updt/config.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <memory>
#include <syslog.h>

#include "config_internal.h"
#include "qelo/eventlog.h"
#include "qelo/group.h"
#include "qelo/user.h"
#include "qeloi/group_move.h"
#include "slib/err.h"

using namespace updt::config;

namespace
{

constexpr uint32_t kEventGroupMoved = 0x11800602;
constexpr int kMoveNumberMax = 63;
constexpr char kFtpGroupLine[] = "ftp:x:21:nobody,ftp,nobody";

constexpr SystemAccount kAnonymous = {
        "anonymous", "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
        "anonymous:*:10933:0:99999:7:::"};
constexpr SystemAccount kFtp = {"ftp", "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
                                "ftp:*:10933:0:99999:7:::"};

struct GroupDeleter {
	void operator()(PQELOGROUP p) const { QELOGroupFree(p); }
};

/* The stores tell a changed account file only by its time in whole
 * seconds: lines written within the second of a store's last stamp would be
 * missed, and the store's next rewrite of the file would drop them. False
 * (logged) when a store cannot be rebuilt. */
bool StoresFromFiles()
{
	/* Users first: the group store keeps only members the user store knows. */
	if (QELOUserDBRebuild() != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOUserDBRebuild(). qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
		return false;
	}
	if (QELOGroupDBRebuild() != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOGroupDBRebuild(). qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
		return false;
	}
	return true;
}

/* A regular group "ftp" is renamed, with its id and members, to the first
 * free "ftp<n>"; the share lists that name it follow. False when that
 * failed. */
bool MoveRegularFtpGroup()
{
	const struct group *gr = getgrnam("ftp");
	if (!gr || gr->gr_gid <= 1024)
		return true;
	char szNewName[16] = {};
	for (int n = 1;; n++) {
		if (n > kMoveNumberMax)
			return false;
		(void) snprintf(szNewName, sizeof(szNewName), "ftp%d", n);
		if (!getgrnam(szNewName))
			break;
	}
	PQELOGROUP pGroup = nullptr;
	if (QELOGroupGet("ftp", &pGroup) != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOGroupGet() group [ftp].", __FILE_NAME__,
		       __LINE__);
		QELOGroupFree(pGroup);
		return false;
	}
	std::unique_ptr<QELOGROUP, GroupDeleter> group(pGroup);
	/* The name is pointed at, not copied over the record's own text, which
	 * has room for "ftp" only. */
	group->szName = szNewName;
	/* Older systems gave regular groups ids from 1025 on, which the group
	 * operations keep under their names; the move is what frees the name. */
	if (GroupMoveRegular("ftp", group.get()) != 0) {
		syslog(LOG_ERR,
		       "%s (%d) Failed to GroupMoveRegular() group [ftp]. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
		return false;
	}
	(void) QELOLogSet1(QELOLOG_MAN, 1, kEventGroupMoved, "ftp", szNewName, "", "");
	return true;
}

int MoveAndAdd()
{
	if (!MoveRegularFtpGroup())
		return -1;
	if (UPDTCopyReservedUser("ftp") < 0 || UPDTCopyReservedUser("anonymous") < 0)
		return -1;
	/* The names are looked up again: a system line goes in only where the
	 * name is free after the moves. */
	AccountLines lines;
	if (!getgrnam("ftp"))
		lines.Add(QELO_GROUP_FILE, kFtpGroupLine);
	AddSystemAccount(kAnonymous, &lines);
	AddSystemAccount(kFtp, &lines);
	return lines.Commit(__FILE_NAME__, __LINE__, true) ? 0 : -1;
}

} // namespace

int CheckAndAddFtpAccounts(void) noexcept
{
	/* The names are read from the account files and moved through the
	 * stores, which must hold what the files hold, also lines written
	 * just before; and this step's own lines must hold against the
	 * stores' later rewrites. */
	if (!StoresFromFiles())
		return -1;
	/* The stores' rewrites of the group file keep only the members they
	 * know; the mail-submission group keeps its own. */
	SmmspMembers smmsp;
	int rc = MoveAndAdd();
	smmsp.Restore();
	if (!StoresFromFiles())
		rc = -1;
	return rc;
}

/* The system FTP group and accounts, with regular ones of their names
 * copied out of the way first. */
#include "updt/config.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <memory>
#include <syslog.h>

#include "config_internal.h"
#include "qelo/eventlog.h"
#include "qelo/group.h"

using namespace updt::config;

namespace
{

constexpr uint32_t kEventGroupCopied = 0x11800602;
constexpr int kCopyNumberMax = 63;
constexpr char kFtpGroupLine[] = "ftp:x:21:nobody,ftp,nobody";

constexpr SystemAccount kAnonymous = {
        "anonymous", "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
        "anonymous:*:10933:0:99999:7:::"};
constexpr SystemAccount kFtp = {"ftp", "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
                                "ftp:*:10933:0:99999:7:::"};

struct GroupDeleter {
	void operator()(PQELOGROUP p) const { QELOGroupFree(p); }
};

/* A regular group "ftp" is copied, with its id and members, to the first
 * free "ftp<n>". False when that cannot be tried. */
bool CopyRegularFtpGroup()
{
	const struct group *gr = getgrnam("ftp");
	if (!gr || gr->gr_gid <= 1024)
		return true;
	char szNewName[16] = {};
	for (int n = 1;; n++) {
		if (n > kCopyNumberMax)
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
	if (QELOGroupSet(nullptr, group.get()) == 0)
		(void) QELOLogSet1(QELOLOG_MAN, 1, kEventGroupCopied, "ftp", szNewName, "", "");
	return true;
}

} // namespace

int CheckAndAddFtpAccounts(void) noexcept
{
	if (!CopyRegularFtpGroup())
		return -1;
	if (UPDTCopyReservedUser("ftp") < 0 || UPDTCopyReservedUser("anonymous") < 0)
		return -1;
	/* The names are looked up again: a system line goes in only where the
	 * name is still free after the copies. */
	if (!getgrnam("ftp") && !AddFirstLine(kGroupFile, kFtpGroupLine, __FILE_NAME__, __LINE__))
		return -1;
	if (!AddSystemAccount(kAnonymous, __FILE_NAME__, __LINE__, true) ||
	    !AddSystemAccount(kFtp, __FILE_NAME__, __LINE__, true))
		return -1;
	return 0;
}

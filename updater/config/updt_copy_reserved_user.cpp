/* A regular account that holds a name the system needs, moved to a free
 * name. */
#include "updt/config.h"

#include <cstdio>
#include <memory>
#include <pwd.h>
#include <syslog.h>

#include "qelo/eventlog.h"
#include "qelo/user.h"

namespace
{

constexpr uint32_t kEventUserMoved = 0x11800E02;
constexpr int kMoveNumberMax = 127;

struct UserDeleter {
	void operator()(PQELOUSER p) const { QELOUserFree(p); }
};

} // namespace

int UPDTCopyReservedUser(const char *szName) noexcept
{
	const struct passwd *pw = szName ? getpwnam(szName) : nullptr;
	if (!pw || pw->pw_uid <= 1024)
		return 0;

	char szNewName[64] = {};
	for (int n = 1;; n++) {
		if (n > kMoveNumberMax)
			return -1;
		(void) snprintf(szNewName, sizeof(szNewName), "%s%d", szName, n);
		if (!getpwnam(szNewName))
			break;
	}

	PQELOUSER pOld = nullptr;
	if (QELOUserGet(szName, &pOld) != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOUserGet() user [%s].", __FILE_NAME__,
		       __LINE__, szName);
		QELOUserFree(pOld);
		return -1;
	}
	std::unique_ptr<QELOUSER, UserDeleter> old(pOld);
	/* A rename, not a copy: a second account with the old password would
	 * stay a working login, and the name would stay taken. The record's
	 * crypt text keeps the passwords and their hashes; the uid, groups,
	 * share lists and home folder follow the name. */
	QELOUSER moved = *old;
	moved.szName = szNewName;
	if (QELOUserSet(old->szName, &moved) != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOUserSet() user [%s].", __FILE_NAME__,
		       __LINE__, szName);
		return -1;
	}
	(void) QELOLogSet1(QELOLOG_MAN, 1, kEventUserMoved, szName, szNewName, "", "");
	return 0;
}

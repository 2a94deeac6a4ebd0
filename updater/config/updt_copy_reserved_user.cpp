/* A regular account that holds a name the system needs, copied to a free
 * name. */
#include "updt/config.h"

#include <cstdio>
#include <memory>
#include <pwd.h>
#include <sys/random.h>
#include <syslog.h>

#include "qelo/eventlog.h"
#include "qelo/user.h"

namespace
{

constexpr uint32_t kEventUserCopied = 0x11800E02;
constexpr int kCopyGid = 100;
constexpr int kCopyNumberMax = 127;

struct UserDeleter {
	void operator()(PQELOUSER p) const { QELOUserFree(p); }
};

/* A password nobody knows, for the moment between the copy's creation and
 * the restoring of the old account's passwords: the store would otherwise
 * give the copy the empty password. */
bool UnknownPassword(char (&text)[33])
{
	unsigned char bytes[16];
	if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
		return false;
	for (size_t i = 0; i < sizeof(bytes); i++)
		(void) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
	return true;
}

} // namespace

int UPDTCopyReservedUser(const char *szName) noexcept
{
	const struct passwd *pw = szName ? getpwnam(szName) : nullptr;
	if (!pw || pw->pw_uid <= 1024)
		return 0;

	char szNewName[64] = {};
	for (int n = 1;; n++) {
		if (n > kCopyNumberMax)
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
	char szLM[33] = {}, szNT[33] = {};
	if (QELOUserGetSmbPasswd(szName, szLM, sizeof(szLM), szNT, sizeof(szNT)) != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOUserGetSmbPasswd() user [%s].",
		       __FILE_NAME__, __LINE__, szName);
		return -1;
	}

	char szUnknown[33] = {};
	if (!UnknownPassword(szUnknown)) {
		syslog(LOG_ERR, "%s (%d) Failed to make a password for user [%s].", __FILE_NAME__,
		       __LINE__, szNewName);
		return -1;
	}
	QELOUSER copy = {};
	copy.szName = szNewName;
	copy.szPasswd = szUnknown;
	copy.uid = -1;
	copy.gid = kCopyGid;
	copy.szGecos = old->szGecos;
	copy.expire = old->expire;
	/* A copy that was not made shows when its passwords are restored. */
	if (QELOUserSet(nullptr, &copy) == 0)
		(void) QELOLogSet1(QELOLOG_MAN, 1, kEventUserCopied, szName, szNewName, "", "");

	PQELOUSER rgpUser[] = {&copy};
	const char *rgszCrypt[] = {old->szPasswd}, *rgszLM[] = {szLM}, *rgszNT[] = {szNT};
	if (QELOUserSetPasswd(rgpUser, rgszCrypt, rgszLM, rgszNT, 1) < 0) {
		syslog(LOG_ERR, "%s (%d) Failed to QELOUserSetPasswd() user [%s].", __FILE_NAME__,
		       __LINE__, szName);
		return -1;
	}
	return 0;
}

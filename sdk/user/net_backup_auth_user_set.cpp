/* The network-backup accounts and the group "smmsp" follow the users
 * "root", "admin" and "rsync". */
#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "qelo/crypt.h"
#include "qelo/group.h"
#include "qelo/netbkp.h"
#include "internal/log.h"
#include "slib/str.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "net_backup_auth_user_set";
constexpr int kPassSize = 769;
constexpr int kSecretSize = 3074;

/* Clears a text that held a password or secret before its memory goes. */
struct Wiped {
	std::string text;
	~Wiped() { explicit_bzero(text.data(), text.size()); }
};

/* "CRYPT|BASE64" of the plain password. */
int MakeSecret(const char *password, Wiped *secret)
{
	char crypted[kPassSize];
	char scrambled[kPassSize];
	int rc = -1;
	if (QELONetBkpCryptPass(password, crypted, sizeof crypted) == 0 &&
	    QELOStrCrypt(password, scrambled, sizeof scrambled) == 0) {
		/* The base64 text covers the whole buffer, as stored secrets
		 * always have; it ends at the first group led by a zero byte. */
		char *b64 = SzBase64EncodeOneLine(scrambled, sizeof scrambled);
		if (b64) {
			secret->text = std::string(crypted) + "|" + b64;
			explicit_bzero(b64, std::strlen(b64));
			rc = 0;
		} else {
			QELO_LOG(LOG_ERR, "SzBase64EncodeOneLine() failed!");
			SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		}
	}
	explicit_bzero(crypted, sizeof crypted);
	explicit_bzero(scrambled, sizeof scrambled);
	return rc;
}

/* The stored secret of the account, kept when the password did not change.
 * Without it the account's credentials are left alone: an empty secret
 * would replace a working one. */
int ReadSecret(const char *name, Wiped *secret)
{
	char buf[kSecretSize] = {};
	if (QELONetBackupGetServerPasswd(name, buf, sizeof buf) != 0) {
		QELO_LOG(LOG_ERR,
		         "QELONetBackupGetServerPasswd() failed!! szOldName=[%s], qeloerr=[0x%04X]",
		         name, SLIBErrGet());
		return SLIB_FAIL(ERR_NOT_FOUND);
	}
	secret->text = buf;
	explicit_bzero(buf, sizeof buf);
	return 0;
}

const char *ServiceName(const char *name)
{
	return std::strcmp(name, "admin") == 0 ? "root" : name;
}

int SetServer(const char *old_name, const char *new_name, const char *secret, int op)
{
	if (QELONetBackupSetServerPasswd(old_name, new_name, secret, op) == 0)
		return 0;
	QELO_LOG(LOG_ERR, "QELONetBackupSetServerPasswd() failed");
	return -1;
}

} // namespace

int NetBackupAuthUserSet(const char *szOldName, const char *szNewName, const char *szPasswd,
                         int bPasswdKept) noexcept
{
	if (!szPasswd)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	bool old_reserved = szOldName && QELONetBkpIsReservedUser(szOldName) == 1;
	bool new_reserved = szNewName && QELONetBkpIsReservedUser(szNewName) == 1;
	if (old_reserved && !new_reserved) {
		if (QELOSmmspGroupSet(szOldName, nullptr, QELO_SMMSP_REMOVE) != 0) {
			QELO_LOG(LOG_ERR, "QELOSmmspGroupSet() delete [%s] failed!! qeloerr=0x%04X",
			         szOldName, SLIBErrGet());
			return -1;
		}
		return SetServer(szOldName, nullptr, nullptr, NETBKP_OP_DELETE);
	}
	if (!new_reserved)
		return 0;

	Wiped secret;
	if (old_reserved && bPasswdKept ? ReadSecret(szOldName, &secret)
	                                : MakeSecret(szPasswd, &secret))
		return -1;
	if (!old_reserved) {
		if (QELOSmmspGroupSet(nullptr, szNewName, QELO_SMMSP_ADD) != 0) {
			QELO_LOG(LOG_ERR, "QELOSmmspGroupSet() add [%s] failed!! qeloerr=0x%04X",
			         szNewName, SLIBErrGet());
			return -1;
		}
		return SetServer(nullptr, szNewName, secret.text.c_str(), NETBKP_OP_ADD);
	}
	if (std::strcmp(szOldName, szNewName) != 0 &&
	    QELOSmmspGroupSet(szOldName, szNewName, QELO_SMMSP_RENAME) != 0) {
		QELO_LOG(LOG_ERR, "QELOSmmspGroupSet() modify [%s]->[%s] failed!! qeloerr=0x%04X",
		         szOldName, szNewName, SLIBErrGet());
		return -1;
	}
	return SetServer(ServiceName(szOldName), ServiceName(szNewName), secret.text.c_str(),
	                 NETBKP_OP_RENAME);
}

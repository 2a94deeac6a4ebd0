#include "qelo/netbkp.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "netbkp_internal.h"
#include "slib/file.h"
#include "slib/proc.h"

namespace
{

constexpr char kSrc[] = "netbkp_set_server_passwd";
constexpr char kFunc[] = "QELONetBackupSetServerPasswd";
constexpr char kScript[] = "/usr/qelo/etc/rc.d/S84rsyncd.sh";
constexpr char kSecretsLine[] = "secrets file = /etc/rsyncd.secrets";

bool ArgsFit(int op, const char *old_name, const char *new_name, const char *secret)
{
	switch (op) {
	case NETBKP_OP_ADD:
		return new_name && secret;
	case NETBKP_OP_RENAME:
		return old_name && new_name && secret;
	case NETBKP_OP_DELETE:
		return old_name;
	default:
		return false;
	}
}

bool HasLineFeed(const char *text)
{
	return text && std::strchr(text, '\n');
}

/* Whether the service reads name as that one account: it splits the list
 * at commas and blanks, where a ':' starts a rule's options, a leading '@'
 * names a group and '*', '?', '[' and '\\' make a pattern; in the secrets
 * file a ':' ends the name and a leading '#' makes the line a comment. */
bool ServiceReadsAsName(const char *name)
{
	return !name || (!std::strpbrk(name, ",: \t*?[\\") && name[0] != '#' && name[0] != '@');
}

const char *RsyncName(const char *name)
{
	return name && std::strcmp(name, "admin") == 0 ? "root" : name;
}

/* Removing the only listed name would leave "auth users =", which the
 * service reads as "no authentication": refused before the service stops. */
bool IsLastAuthUser(const char *name)
{
	qelo::AuthUsers users;
	if (qelo::NetBackupReadAuthUsers(users) < 0)
		return true; /* cannot tell: the edit would fail the same way */
	if (!users.present || users.names.empty())
		return false;
	for (const auto &n : users.names)
		if (strcasecmp(n.c_str(), name) != 0)
			return false;
	slib::SLIBILog(LOG_ERR, "%s %s(%d): %s is the last name of auth users, kept", kSrc, kFunc,
	               __LINE__, name);
	return true;
}

int EnsureSecretsFileLine()
{
	char line[256];
	int found = SLIBFileGetLine(qelo::kRsyncdConf, kSecretsLine, line, sizeof(line), 0);
	if (found < 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s %s(%d): SLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", kSrc,
		               kFunc, __LINE__, qelo::kRsyncdConf, kSecretsLine);
		return -1;
	}
	if (found == 0 &&
	    SLIBFileAddLine(qelo::kRsyncdConf, nullptr, kSecretsLine, OP_FIND_PREFIX) < 1) {
		slib::SLIBILog(LOG_ERR,
		               "%s %s(%d): SLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", kSrc,
		               kFunc, __LINE__, qelo::kRsyncdConf, kSecretsLine);
		return -1;
	}
	return 0;
}

int EditFiles(int op, const char *old_name, const char *new_name, const char *secret)
{
	std::string listed;
	if (qelo::NetBackupSetAuthUser(op, old_name, new_name, &listed) < 0 ||
	    EnsureSecretsFileLine() < 0)
		return -1;
	if (op == NETBKP_OP_DELETE)
		return NetBackupDelSecret(old_name);
	/* The secret line carries the name as listed: the service looks both up
	 * with case. */
	return qelo::NetBackupSetRsyncdSecrets(op == NETBKP_OP_RENAME ? old_name : nullptr,
	                                       listed.c_str(), secret);
}

} // namespace

int QELONetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szSecret,
                                 int op) noexcept
{
	if (!ArgsFit(op, szOldName, szNewName, szSecret) || HasLineFeed(szOldName) ||
	    HasLineFeed(szNewName) || HasLineFeed(szSecret) ||
	    (op != NETBKP_OP_DELETE && !ServiceReadsAsName(szNewName))) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d) : bad parameters", kSrc, kFunc, __LINE__);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	const char *old_name = RsyncName(szOldName);
	const char *new_name = RsyncName(szNewName);
	if (op == NETBKP_OP_DELETE && IsLastAuthUser(old_name))
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	if (SLIBProcExec(kScript, "stop", nullptr, nullptr, nullptr) != 0)
		slib::SLIBILog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", kSrc, kFunc,
		               __LINE__);
	int result = EditFiles(op, old_name, new_name, szSecret);
	/* The service was stopped: it runs again whatever the edits did. */
	sleep(2);
	if (SLIBProcExec(kScript, "start", nullptr, nullptr, nullptr) != 0)
		slib::SLIBILog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", kSrc, __LINE__,
		               kFunc);
	return result;
}

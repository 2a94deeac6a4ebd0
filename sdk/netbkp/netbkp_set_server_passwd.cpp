#include "qelo/netbkp.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "internal/log.h"
#include "netbkp_internal.h"
#include "slib/file.h"
#include "slib/proc.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/writer_lock.h"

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
 * file a ':' ends the name and a leading '#' makes the line a comment; a
 * carriage return is trimmed from the list as white space. */
bool ServiceReadsAsName(const char *name)
{
	return !name || (!std::strpbrk(name, ",: \t\r*?[\\") && name[0] != '#' && name[0] != '@');
}

const char *RsyncName(const char *name)
{
	return name && std::strcmp(name, "admin") == 0 ? "root" : name;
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

/* Puts back the files an edit changed before its failure; -1 for the
 * failed call. */
int Undo(std::initializer_list<const qelo::NetBkpSnapshot *> taken)
{
	for (const qelo::NetBkpSnapshot *snap : taken)
		(void) snap->Restore();
	return -1;
}

/* The two files change together or not at all. The service lets a name in
 * only when the list holds it and a secret line begins with it, so the
 * secret goes in before the list names it and out after the list no longer
 * does: an add writes its line, then the list; a rename writes the new
 * name's line beside the old one's, changes the list, then drops the old
 * line; a removal changes the list, then drops the line. At every point
 * between, a kill included, each listed name keeps its own secret line; at
 * most a line of a name no longer or not yet listed is left, which the
 * service never reads and which the same call made again replaces or
 * removes. When a later step fails, the files changed before it are put
 * back as they were. */
int EditFiles(int op, const char *old_name, const char *new_name, const char *secret,
              const qelo::AuthPlan &plan)
{
	qelo::NetBkpSnapshot conf, secrets;
	if (conf.Take(qelo::kRsyncdConf) < 0 || secrets.Take(qelo::kRsyncdSecrets) < 0)
		return -1;
	if (op == NETBKP_OP_DELETE) {
		if (qelo::NetBackupSetAuthUser(plan) < 0)
			return -1;
		if (EnsureSecretsFileLine() < 0 || NetBackupDelSecret(old_name) != 0)
			return Undo({&conf, &secrets});
		return 0;
	}
	bool renamed = op == NETBKP_OP_RENAME && std::strcmp(old_name, new_name) != 0;
	if (qelo::NetBackupSetRsyncdSecrets(op == NETBKP_OP_RENAME ? old_name : nullptr, new_name,
	                                    secret, renamed) < 0)
		return -1;
	if (qelo::NetBackupSetAuthUser(plan) < 0)
		return Undo({&secrets});
	if (EnsureSecretsFileLine() < 0)
		return Undo({&conf, &secrets});
	if (renamed && qelo::NetBkpDropSecretLines(qelo::NetBkpSecretKey(old_name), 0) < 0)
		return Undo({&conf, &secrets});
	return 0;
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
	/* Held from the read of the list to the last write of either file, so
	 * that no other edit reads a file this one is about to change, nor
	 * writes between this one's read and its write. */
	int fd = slib::SLIBIWriterLock(qelo::kRsyncdSecrets);
	if (fd < 0) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): can not lock %s.lock. error_code[%d]=[%m]",
		               kSrc, kFunc, __LINE__, qelo::kRsyncdSecrets, errno);
		return SLIB_FAIL(fd == -1 ? ERR_OPEN_FAILED : ERR_LOCK_FAILED);
	}
	slib::UniqueFd lock{fd};
	/* A name taken in another case, or the last name removed, is refused
	 * before the service stops. */
	qelo::AuthPlan plan;
	if (qelo::NetBackupPlanAuthUser(op, old_name, new_name, &plan) < 0)
		return -1;

	if (SLIBProcExec(kScript, "stop", nullptr, nullptr, nullptr) != 0)
		slib::SLIBILog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", kSrc, kFunc,
		               __LINE__);
	int result = EditFiles(op, old_name, new_name, szSecret, plan);
	/* The next edit may begin while the service comes back: each file
	 * changes whole, a listed name always with its secret line. */
	lock.reset();
	/* The service was stopped: it runs again whatever the edits did. */
	sleep(2);
	if (SLIBProcExec(kScript, "start", nullptr, nullptr, nullptr) != 0)
		slib::SLIBILog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", kSrc, __LINE__,
		               kFunc);
	return result;
}

/* /etc/qelouser.conf made from the local users. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "config_internal.h"
#include "qelo/user.h"
#include "slib/err.h"
#include "slib/file.h"
#include "toolkit/replace.h"
#include "updt/step_files.h"

namespace
{

constexpr char kMail[] = UPDT_MAIL_DIR;
constexpr int kPrivilege = 3;
constexpr int kPrivilegeDownload = 11;

int Privilege()
{
	char value[4] = {};
	int rc = SLIBFileGetKeyValue(updt::config::kQeloInfo, "download_enabled", value,
	                             sizeof(value), 0);
	if (rc == -1)
		syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. qeloerr=[0x%04X]", __FILE_NAME__,
		       __LINE__, SLIBErrGet());
	return rc > 0 && std::strcmp(value, "yes") == 0 ? kPrivilegeDownload : kPrivilege;
}

/* One line for each user with an id above 1025 ("nobody" is none); false
 * at the first line that cannot be written. */
bool WriteLines(FILE *out, PQELOLOCALUSERINFO pList, int privilege)
{
	for (PQELOLOCALUSERINFO p = pList; p; p = p->pNext) {
		if (p->uid <= 1025 || static_cast<unsigned>(p->uid) == updt::config::kNobodyUid)
			continue;
		char mail[1024] = {};
		if (SLIBFileGetKeyValue(kMail, p->szName, mail, sizeof(mail), 0) < 0) {
			syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. qeloerr=[0x%04X]",
			       __FILE_NAME__, __LINE__, SLIBErrGet());
			mail[0] = '\0';
		}
		char line[1524];
		(void) snprintf(line, sizeof(line), "%s:%d:%s", p->szName, privilege, mail);
		if (fprintf(out, "%s\n", line) < 0) {
			syslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", __FILE_NAME__,
			       __LINE__, errno);
			return false;
		}
	}
	return true;
}

} // namespace

int CreateQeloUserConf(void) noexcept
{
	/* The file is made whole beside the old one and renamed over it: a run
	 * stopped part way leaves the old file, never a short one. */
	slib::FileReplace out;
	if (out.Begin(QELO_USER_MISC) != 0 || !out.Stream()) {
		syslog(LOG_ERR, "%s:%d get user uid failed. errno=%d", __FILE_NAME__, __LINE__,
		       errno);
		return -1;
	}
	out.SetMode(0644);
	int privilege = Privilege();
	PQELOLOCALUSERINFO pList = nullptr;
	bool ok = false;
	if (QELOLocalUserInfoEnum(&pList) < 0)
		syslog(LOG_ERR, "%s:%d QELOLocalUserInfoEnum failed. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
	else
		ok = WriteLines(out.Stream(), pList, privilege);
	QELOLocalUserInfoFree(&pList);
	/* Without every line the old file stays (the sibling goes with out). */
	if (!ok)
		return -1;
	if (out.Commit() != 0) {
		syslog(LOG_ERR, "%s:%d %s failed. errno:%d, message:%m", __FILE_NAME__, __LINE__,
		       out.Failed() == slib::FileReplace::Step::kRename ? "rename" : "fclose",
		       errno);
		return -1;
	}
	return 0;
}

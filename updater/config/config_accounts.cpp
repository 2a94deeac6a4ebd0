/* System account lines added to the account files. */
#include "config_internal.h"

#include <pwd.h>
#include <syslog.h>

#include "slib/file.h"

namespace updt::config
{

bool AddFirstLine(const char *path, const char *line, const char *file, int lineNo, bool fParen)
{
	if (SLIBFileAddLine(path, nullptr, line, 0) >= 1)
		return true;
	syslog(LOG_ERR,
	       fParen ? "%s (%d) Failed to SLIBFileAddLine in to %s."
	              : "%s:%d Failed to SLIBFileAddLine in to %s.",
	       file, lineNo, path);
	return false;
}

bool AddSystemAccount(const SystemAccount &account, const char *file, int lineNo, bool fParen)
{
	if (getpwnam(account.name))
		return true;
	return AddFirstLine(kPasswdFile, account.passwd, file, lineNo) &&
	       AddFirstLine(kShadowFile, account.shadow, file, lineNo, fParen);
}

} // namespace updt::config

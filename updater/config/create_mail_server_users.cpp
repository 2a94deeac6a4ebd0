/* The mail server's groups and accounts. */
#include "updt/config.h"

#include <grp.h>

#include "config_internal.h"
#include "qelo/group.h"

using namespace updt::config;

namespace
{

struct SystemGroup {
	const char *name, *line;
};

constexpr SystemGroup kGroups[] = {
        {"postfix", "postfix:x:125:postfix"},
        {"maildrop", "maildrop:x:126:"},
        {"dovecot", "dovecot:x:143:dovecot"},
};

constexpr SystemAccount kAccounts[] = {
        {"postfix", "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin",
         "postfix:*:10933:0:99999:7:::"},
        {"dovecot", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin",
         "dovecot:*:10933:0:99999:7:::"},
};

} // namespace

int CreateMailServerUsers(void) noexcept
{
	for (const SystemGroup &group : kGroups) {
		if (!getgrnam(group.name) &&
		    !AddFirstLine(QELO_GROUP_FILE, group.line, __FILE_NAME__, __LINE__))
			return -1;
	}
	for (const SystemAccount &account : kAccounts) {
		if (!AddSystemAccount(account, __FILE_NAME__, __LINE__, false))
			return -1;
	}
	return 0;
}

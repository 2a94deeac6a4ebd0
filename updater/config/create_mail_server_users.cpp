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
	/* The groups name their accounts as members: both go in together. */
	AccountLines lines;
	for (const SystemGroup &group : kGroups)
		if (!getgrnam(group.name))
			lines.Add(QELO_GROUP_FILE, group.line);
	for (const SystemAccount &account : kAccounts)
		AddSystemAccount(account, &lines);
	return lines.Commit(__FILE_NAME__, __LINE__, false) ? 0 : -1;
}

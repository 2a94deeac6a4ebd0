/* Shared by the network-backup account functions: the rsync service's
 * files, the key of an account's secret line and the two edit steps of the
 * setter. */
#ifndef SDK_NETBKP_NETBKP_INTERNAL_H
#define SDK_NETBKP_NETBKP_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "slib/file.h"
#include "toolkit/rsyncd.h"

namespace qelo
{

using slib::kRsyncdConf;
using slib::kRsyncdSecrets;
constexpr char kSetterSrc[] = "netbkp_set_server_passwd";
using slib::kSecretsGid;
using slib::kSecretsMode;

/* "name:", the head of the account's secret line. */
std::string NetBkpSecretKey(std::string_view name);
/* Head match of a secret line: names without case, as the list has them. */
constexpr int kSecretMatch = OP_MATCH_HEAD | OP_MATCH_NOCASE;
/* Deletes the lines of the secrets file that begin with key (kSecretMatch)
 * but the first keep. 0, or -1 (the file cannot be read or rewritten). */
int NetBkpDropSecretLines(const std::string &key, int keep);

/* The "auth users =" line of rsyncd.conf: the line as read (indentation
 * kept) and its names, blanks trimmed and empty items dropped. */
struct AuthUsers {
	bool present = false;
	std::string line;
	std::vector<std::string> names;
};
/* 0, or -1 (the file cannot be read, or the line is 128 characters or
 * more), logged. */
int NetBackupReadAuthUsers(AuthUsers &users);

/* The setter's steps on rsyncd.conf and on the secrets file: 0 or -1, logged.
 * For an add or a rename, *listed receives the account's name as the list
 * spells it afterwards: the service matches it to the secret line with case. */
int NetBackupSetAuthUser(int op, const char *szOldName, const char *szNewName, std::string *listed);
int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szSecret);

} // namespace qelo

#endif

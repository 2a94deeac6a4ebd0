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
/* Head match of a secret line: with case, as the service reads the names
 * in the list and in the secrets file. */
constexpr int kSecretMatch = OP_MATCH_HEAD;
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

/* What an operation does to the "auth users =" line, decided from the line
 * before the service stops: the names afterwards and how they are written. */
struct AuthPlan {
	enum class Write { kNone, kLine, kAppend } write = Write::kNone;
	AuthUsers users;
	std::string added; /* the name of a new line (kAppend) */
};
/* 0, or -1, logged: the line cannot be read, ERR_USER_EXISTS when the new
 * name of an add or a rename is not listed but another account's name is
 * the same but for case (the service tells them apart, and neither list
 * entry nor secret line would serve both), ERR_BAD_PARAMETER when a
 * removal would leave the list without a name. */
int NetBackupPlanAuthUser(int op, const char *szOldName, const char *szNewName, AuthPlan *plan);

/* The setter's steps on rsyncd.conf and on the secrets file: 0 or -1,
 * logged. The secret line of szNewName takes the place of the first line of
 * szOldName (when given) or is appended, its other lines dropped; with
 * keep_old the lines of szOldName stay (for a rename, until the list no
 * longer names it). */
int NetBackupSetAuthUser(const AuthPlan &plan);
int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szSecret,
                              bool keep_old);

/* A file's bytes before an edit, to be put back when the edit's other half
 * fails; wiped when let go (the secrets file's are secrets). */
class NetBkpSnapshot
{
public:
	NetBkpSnapshot() = default;
	NetBkpSnapshot(const NetBkpSnapshot &) = delete;
	NetBkpSnapshot &operator=(const NetBkpSnapshot &) = delete;
	~NetBkpSnapshot();
	/* Reads path as it is (a missing file is noted as missing). 0, or -1
	 * with ERR_OPEN_FAILED or ERR_READ_FAILED, logged. */
	int Take(const char *path);
	/* Puts the file back as it was taken: its bytes through a new file
	 * that keeps the owner and mode of the file it replaces, or no file.
	 * 0, or -1 (logged). */
	int Restore() const;

private:
	const char *path_ = nullptr;
	bool had_ = false;
	std::string bytes_;
};

} // namespace qelo

#endif

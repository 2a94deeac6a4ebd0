/* The steps of the configuration stage that work on system files. Each one
 * logs its own failures; the result, where there is one, is whether the
 * step succeeded. */
#ifndef UPDATER_CONFIG_CONFIG_INTERNAL_H
#define UPDATER_CONFIG_CONFIG_INTERNAL_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "toolkit/paths.h"

namespace updt::config
{

/* Function name carried by the stage's "%s:%d(%s)" log lines. */
constexpr char kFunc[] = "UPDTUpdateConfig";
using slib::kQeloInfo;

/* unlink(path); a file already gone is no failure. On failure logs
 * "<file>:<line>(UPDTUpdateConfig) <what>, errno=(%d)[%s]", file and line
 * being those of the caller's step. */
bool RemoveFile(const char *path, const std::string &what, const char *file, int line);

/* Adds line as the first line of path. On failure logs "<file>:<line>
 * Failed to SLIBFileAddLine in to <path>." ("<file> (<line>)" with
 * fParen), file and line being those of the caller's step. */
bool AddFirstLine(const char *path, const char *line, const char *file, int lineNo,
                  bool fParen = false);

/* "nobody" has an id above the users' ones but is a system account: it
 * keeps its home and has no misc line. */
constexpr unsigned kNobodyUid = 65534;

/* A system account: its passwd and shadow lines. */
struct SystemAccount {
	const char *name, *passwd, *shadow;
};
/* When no account holds the name, adds its passwd line, then its shadow
 * line; when the system account holds it (its user id) without a shadow
 * line, adds that line. A failure of the shadow line logs "<file> (<line>)"
 * with fParen. */
bool AddSystemAccount(const SystemAccount &account, const char *file, int lineNo, bool fParen);

/* The members of the mail-submission group "smmsp" as the group file holds
 * them when this is made. The group store keeps only members it knows when
 * it writes the file; Restore puts back those that are still accounts of
 * /etc/passwd, an account renamed meanwhile under its new name, when the
 * line differs (logged on failure). */
class SmmspMembers
{
public:
	SmmspMembers();
	void Restore() const;

private:
	struct Member {
		std::string name;
		uid_t uid;
		bool account; /* whether the name was an account */
	};
	std::string head_; /* "smmsp:x:25:"; empty: no such line */
	std::vector<Member> members_;
};

/* Saves "/writeable/configs" and "/writeable/logs" into "s@vedconfig" on the
 * volume, then removes "/etc/rc" and "/etc/fstab", both or neither, when the
 * copy succeeded and fRemove is set (nothing else has failed the stage). */
bool SaveWriteableConfig(bool fRemove);

/* Drops the lines of "/etc/crontab" that grep's pattern selects. */
enum class CrontabLines { kVacuumdb, kHtmlLogRemoval };
void DropCrontabLines(CrontabLines which);

/* "MTUValue" 4074 becomes 4000 and 9000 becomes 8000. */
void ConvertMTUValue();
/* "MTUValue" moves to "eth0_mtu". */
void CopyMTUValueToEth0();
/* Removes the key "eventtest". */
void RemoveEventTest();

/* "bond0_mtu" := the user's "eth0_mtu". */
void SetBond0MTU();
/* A bond0 in balance-alb mode goes to active-backup with the same slaves. */
void ConvertBondMode();

/* Replaces the music server's two error-message files by links to the
 * system's copies. */
void LinkSqueezeCenterErrmsg();

/* Takes every permission of others off the Samba password file and
 * "/etc/shadow". */
void TightenPermissions();

} // namespace updt::config

#endif

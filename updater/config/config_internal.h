/* The steps of the configuration stage that work on system files. Each one
 * logs its own failures; the result, where there is one, is whether the
 * step succeeded. */
#ifndef UPDATER_CONFIG_CONFIG_INTERNAL_H
#define UPDATER_CONFIG_CONFIG_INTERNAL_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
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

/* "nobody" has an id above the users' ones but is a system account: it
 * keeps its home and has no misc line. */
constexpr unsigned kNobodyUid = 65534;

/* A system account: its passwd and shadow lines. */
struct SystemAccount {
	const char *name, *passwd, *shadow;
};

/* Lines that a step adds first in the account files, each in turn (so the
 * last added comes first), all of them or none: every file's new content
 * is written and synced beside it before the first is renamed into place.
 * A run cut short between the renames leaves lines whose account or group
 * the next run finds, and it adds what they lack. The files are read and
 * replaced under the locks every writer of them holds
 * (qeloi/account_files_locked.h). */
class AccountLines
{
public:
	void Add(const char *path, const char *line);
	bool Empty() const { return heads_.empty(); }
	/* On failure no file changed, and it logs "<file>:<line> Failed to
	 * SLIBFileAddLine in to <path>." ("<file> (<line>)" for the shadow
	 * file with fParenShadow), file and line being the caller's step's. */
	bool Commit(const char *file, int lineNo, bool fParenShadow) const;

private:
	/* Writes every file's new content: nullptr, or the path that failed. */
	const char *Write() const;

	std::vector<std::pair<std::string, std::string>> heads_; /* path, lines to put first */
};

/* When no account holds the name, queues its passwd and shadow lines; when
 * the system account holds it (its user id) without a shadow line, queues
 * that line. */
void AddSystemAccount(const SystemAccount &account, AccountLines *lines);

/* The members of the mail-submission group "smmsp" as the group file holds
 * them when this is made. The group store keeps only members it knows when
 * it writes the file; Restore puts back those that are still accounts of
 * /etc/passwd, an account renamed meanwhile under its new name, when the
 * line differs (logged on failure), under the locks every writer of the
 * account files holds. */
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
	/* Restore's work, under the locks of the account files. */
	void Put() const;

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

/* The addresses whose block events a cut-short conversion of the FTP deny
 * list owes, as recorded before its first block, into *ips; *recorded
 * tells whether there is such a record. A line that is no address is
 * dropped from it (one log line each). False (logged) when a record
 * stands there but cannot be read (a link or a second name of another
 * file stands there): what it owes is not known. */
bool PendingBlockEvents(std::vector<std::string> *ips, bool *recorded);
/* Records them, synced and whole, before the first block. False (logged). */
bool RecordPendingBlockEvents(const std::vector<std::string> &ips);
void DropPendingBlockEvents();
/* Whether the system event log holds the block event of ip: 1, 0, or -1
 * when the log cannot be read. */
int BlockEventLogged(const char *ip);
/* Writes the block event of ip blocked at when. False on failure. */
bool LogBlockEvent(const char *ip, uint32_t when);

} // namespace updt::config

#endif

/* updt/config.h - the configuration stage of an update.
 *
 * After the flash partitions have been written, the stage converts the
 * running configuration from the layout of the build being left to the
 * layout of the new one: a fixed sequence of steps, most guarded by a
 * migration flag (updt/flags.h), a few run on every update. Every step runs
 * whatever happened before it and logs its own failures (syslog, LOG_ERR);
 * only the first steps (obsolete files, the saved configuration of the old
 * single-disk models, the FTP accounts, whose move waits for the FTP
 * write-only conversion it would otherwise drop) count for the result; each
 * later step that fails is named in the update log. A failed stage leaves
 * the steps already done in place: the caller rolls the flash back, and the
 * driver puts back the files it kept before the first conversion
 * (updt/keep.h).
 */
#ifndef UPDATER_UPDT_CONFIG_H
#define UPDATER_UPDT_CONFIG_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs every step in its order. 0, or -1 when an essential step failed. */
int UPDTUpdateConfig(void) SLIB_NOEXCEPT;

/* Replaces the share option "ftp write only" of "/usr/qelo/etc/smb.conf":
 * a line that mentions it is dropped and, when it also holds "yes", the
 * three options "ftp disable list", "ftp disable modify" and "ftp disable
 * download" set to yes stand in its place. The file is rewritten through
 * "/usr/qelo/etc/smb.conf.tmp"; on any failure it stays as it was.
 * 0, or -1 (logged). */
int ConvertFTPWriteOnlyFlag(void) SLIB_NOEXCEPT;

/* Moves the addresses refused in "/etc/hosts.deny" into the address
 * auto-blocking list and removes their deny lines once every one of them
 * is blocked (else the deny file stays whole). With the old FTP auto-deny
 * ("ftpipautodeny" yes) the auto-blocking settings become 5 attempts in 10
 * minutes, never expiring, without mail; the old key goes once that is
 * written. Before the first block it records the addresses whose events
 * it owes ("/etc/ftpblock.pending", synced); the record goes once each of
 * them is in the event log, so a run cut short, or one whose events could
 * not be written, leaves them to the next. 0 also when some addresses
 * could not be blocked or their events not written (each counted as a
 * step error, updt/status.h), or -1 when the deny file cannot be read,
 * the record cannot be read or written (nothing blocked then) or the deny
 * lines cannot be removed. */
int AutoBlockConvertFTPBlockIP(void) SLIB_NOEXCEPT;

/* The account steps. The system accounts go into the account files as
 * lines of their own, first in each file; regular accounts that stand in a
 * system name's way are renamed through the user and group stores. */

/* Renames the regular account szName (id above 1024) to the first free name
 * "<szName>1" ... "<szName>127": it keeps its id, group, passwords and
 * expiry, and its group memberships, share lists and home folder follow.
 * 0 also when there is nothing to move; -1 (logged, except when no name is
 * free). */
int UPDTCopyReservedUser(const char *szName) SLIB_NOEXCEPT;

/* Renames a regular group "ftp" (id above 1024) to the first free "ftp1"
 * ... "ftp63" and the regular accounts "ftp" and "anonymous" out of the
 * way, then adds the system group "ftp" and the accounts "anonymous" and
 * "ftp" (id 21) where their names are free. The members of "smmsp" that
 * are accounts stay in it. The user and group stores are rebuilt from the
 * files before and after. 0 or -1 (logged). */
int CheckAndAddFtpAccounts(void) SLIB_NOEXCEPT;

/* Rewrites "/etc/passwd" from the account database through a temporary
 * file: domain accounts (a '\' in the name) are left out, and the accounts
 * with id 1024 or above 1025, but "nobody" (65534), get
 * "/var/services/homes/<name>" as home. Read and replaced under the locks
 * every writer of the account files holds (qeloi/account_files_locked.h).
 * Any failure keeps "/etc/passwd" as it was. 0 or -1 (logged). */
int RewritePasswdUserHome(void) SLIB_NOEXCEPT;

/* Writes "/etc/qelouser.conf" (mode 0644): one "name:privilege:mail" line
 * for each local user with an id above 1025 but "nobody", the privilege 11 when
 * "download_enabled" is "yes", else 3, the mail address from "/etc/mail".
 * 0 or -1 (logged). */
int CreateQeloUserConf(void) SLIB_NOEXCEPT;

/* Adds the mail server's groups "postfix", "maildrop", "dovecot" and
 * accounts "postfix", "dovecot" where their names are free. 0, or -1 at the
 * first line that cannot be added (logged; the lines before it stay). */
int CreateMailServerUsers(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

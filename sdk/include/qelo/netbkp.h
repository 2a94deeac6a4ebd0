/* qelo/netbkp.h - network-backup accounts of the rsync service.
 *
 * Remote machines back up onto the appliance through its rsync service,
 * logging in with "root", "admin" or "rsync" (the service knows "admin" as
 * "root"). Two files of the service follow those accounts:
 *
 *   /etc/rsyncd.conf     "auth users = root,rsync" (names joined by ',') and
 *                        "secrets file = /etc/rsyncd.secrets"
 *   /etc/rsyncd.secrets  one "name:secret" line per account, mode 0640,
 *                        owner 0, group 25
 *
 * The secret that callers store is "CRYPT|SCRAMBLED": QELONetBkpCryptPass of
 * the password, '|', and the base64 text of the scrambled password; this
 * module stores it and reads it back unchanged. The writer holds the lock
 * file "/etc/rsyncd.secrets.lock" (toolkit/writer_lock.h) exclusively from
 * its read of the list to its last write of either file, so that edits
 * made at once lose none of each other's changes, and stops the service
 * (/usr/qelo/etc/rc.d/S84rsyncd.sh stop) for its edits and starts it again.
 * Failures are logged at LOG_ERR; no secret is ever logged.
 */
#ifndef QELO_NETBKP_H
#define QELO_NETBKP_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define NETBKP_OP_ADD 1    /* add the account szNewName */
#define NETBKP_OP_RENAME 2 /* give szOldName the name szNewName and the secret */
#define NETBKP_OP_DELETE 3 /* remove the account szOldName */

/* DES crypt() of szPass with the salt "wemb" into szBuf, zero-filled for
 * cbBuf bytes first and given at most cbBuf - 1 characters. 0, or -1
 * (nothing recorded for a NULL argument or a negative size; crypt() giving
 * nothing is logged). */
int QELONetBkpCryptPass(const char *szPass, char *szBuf, int cbBuf) SLIB_NOEXCEPT;

/* 1 when szName is "root", "admin" or "rsync" in any case, else 0. */
int QELONetBkpIsReservedUser(const char *szName) SLIB_NOEXCEPT;

/* The stored secret of szName ("admin" reads the line of "root"): the text
 * after the first ':' of the first line beginning with "name:", with its
 * case, as the service reads it, cut to fit cbBuf. 0, or -1 (no such line,
 * an unreadable file, a bad argument). */
int QELONetBackupGetServerPasswd(const char *szName, char *szBuf, int cbBuf) SLIB_NOEXCEPT;

/* Adds, renames or removes an account (NETBKP_OP_*) in both files while the
 * service is stopped; a name "admin" stands for "root". Names match with
 * their case, as the service compares them. Adding a listed name leaves the
 * list as it is; a rename onto a listed name leaves that name once. The
 * account's one secret line is in place of its earlier lines, never
 * doubled; the secrets file is written anew, owner and mode set on the new
 * file before it takes the name, and one that is a symbolic link, has
 * another name or is no regular file is refused (-1, ERR_OPEN_FAILED). Both
 * files change or neither: the secret line is in place while the list
 * names the account, and a failure puts back what changed before it. The
 * last name of "auth users" is never removed (an empty list would turn
 * authentication off), nor does an add or a rename take a name that a
 * listed account holds in another case: -1, nothing changed, the service
 * not stopped; so is an edit that has not the lock within about 30
 * seconds (ERR_LOCK_FAILED). Once stopped, the service is started again
 * after a 2-second pause, whatever the outcome. 0, or -1 (ERR_BAD_PARAMETER
 * for missing arguments, a line feed in a name or the secret, a new name
 * that the service would read otherwise: one holding ',', ':', a blank, tab
 * or carriage return, '*', '?', '[' or '\\', or beginning with '#' or '@',
 * or the last name; ERR_USER_EXISTS for a name taken in another case). */
int QELONetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szSecret,
                                 int op) SLIB_NOEXCEPT;

/* Deletes every line of /etc/rsyncd.secrets beginning with szName and ':'
 * (no such line is no failure). 0, or -1. */
int NetBackupDelSecret(const char *szName) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

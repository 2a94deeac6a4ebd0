/* qelo/ftp.h - the FTP server's chroot list and the connection deny list.
 *
 * The chroot list "/usr/qelo/etc/ftpchroot.conf" names, one a line, the
 * users whom the FTP server confines to their home folders; a line that
 * begins with '#' or is empty is not a name, names compare without regard
 * to case, and domain users' names hold a backslash. It is rewritten through
 * a temporary sibling, the file replacer's: an unnamed O_TMPFILE file
 * where the file system allows, linked under the hidden name
 * ".ftpchroot.conf.qelo-new.XXXXXX" only just before the rename, else made
 * exclusively under that name. It is written, given the list's permission
 * bits, synced, then renamed over the list; only a missing list is
 * created, in place. The rewritten list keeps the names in their order,
 * without its comment and empty lines.
 *
 * The deny list is "/etc/hosts.deny" in the TCP-wrappers form: lines of
 * colon-separated fields, the daemon list first and the client second. A
 * line whose first byte is '#' is a comment, as the TCP wrappers read it.
 * Only a client field that is a usable IPv4 host address (QELONetIsIPAddr)
 * counts here; the daemon field is not looked at.
 *
 * The chroot list's writers (add and delete) take the lock file of the
 * account files, lock_pw, exclusively within 5 seconds (ERR_LOCK_FAILED),
 * from their read of the list to its replacement: the lock that the user
 * operations hold around the changes that call them, and that any other
 * program changing the list takes too. The deny list's removal takes
 * lock_connect the same way (below); the enumerations take no lock. Log
 * lines go to syslog at LOG_ERR.
 */
#ifndef QELO_FTP_H
#define QELO_FTP_H

#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* Adds the names of pList that the chroot list lacks, after its names;
 * names already in the list are removed from pList. 0, or -1
 * (ERR_BAD_PARAMETER also for a name holding a line feed, ERR_OPEN_FAILED,
 * ERR_STAT_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED). */
int QELOFTPAddChrootUser(PSLIBSZLIST pList) SLIB_NOEXCEPT;
/* Drops the names of pList from the chroot list; pList is not changed.
 * 0 (also without a list), or -1 (as the add; a failed opening other than
 * a missing list is only logged). */
int QELOFTPDeleteChrootUser(const SLIBSZLIST *pList) SLIB_NOEXCEPT;
/* Pushes the chroot list's names onto *ppList (which may move), in
 * case-insensitive order; names with a backslash only when "enableduserhome"
 * of "/etc/qeloinfo.conf" is yes, and then after the others. The list's item
 * count, 0 without a chroot list, or -1 (logged). */
int QELOFTPEnumChrootUser(PSLIBSZLIST *ppList) SLIB_NOEXCEPT;

/* Pushes the client addresses of "/etc/hosts.deny" onto *ppList (which may
 * move), once per line naming them: only client fields that are complete
 * dotted-decimal host addresses, never a network such as "192.168.1." or a
 * text with leading zeros. The list's item count, or -1 (logged; a missing
 * file too). */
int ConnSecurityDenyIPEnum(PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
/* Removes every line of "/etc/hosts.deny" whose client field is an item of
 * pList, whatever its daemons, keeping all other lines byte for byte (NUL
 * bytes included) and the file's owner and mode; the file is replaced
 * through a new temporary sibling only when a line went. Removals hold the
 * lock family lock_connect exclusively from their read to their rename, so
 * that none drops another's removal. The number of lines removed, or -1
 * (ERR_BAD_PARAMETER, ERR_LOCK_FAILED, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED,
 * ERR_STAT_FAILED, ERR_READ_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED;
 * the file then stays as it was). */
int ConnSecurityDenyIPDelete(const SLIBSZLIST *pList) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

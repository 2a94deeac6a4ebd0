/* qeloi/account_files_locked.h - a change of the account files made
 * outside the user and group calls.
 *
 * Every writer of /etc/passwd, /etc/shadow or /etc/group reads it, then
 * renames its new copy over it: a writer that ran in between would lose
 * its change, or have it undone. The SDK's writers and the system's own
 * account tools each hold their lock for the whole of that, so the
 * updater's own writes of those files hold both too. Never installed;
 * only the updater links it.
 */
#ifndef QELOI_ACCOUNT_FILES_LOCKED_H
#define QELOI_ACCOUNT_FILES_LOCKED_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs pfn(pArg) under lock_pw and lock_gr exclusive and the system
 * tools' lock of the account files, taken as the user and group calls
 * take them: pfn's result; -1 with ERR_LOCK_FAILED (pfn not run) or
 * ERR_UNLOCK_FAILED. */
int AccountFilesLocked(int (*pfn)(void *pArg), void *pArg) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

/* qeloi/renames_finish.h - finishing the renames a killed change left.
 *
 * A user or group rename is carried into the groups, the shares, the home
 * folders and the FTP chroot list after the account files hold it; a
 * change cut short between the two leaves a record of what is left, which
 * the next user or group change carries first. The updater adds system
 * accounts with names that older systems gave regular ones, so it finishes
 * that record before any name can be given again. Never installed; only
 * the updater links it.
 */
#ifndef QELOI_RENAMES_FINISH_H
#define QELOI_RENAMES_FINISH_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Carries the recorded renames the account files show done (the recorded
 * id under the new name), under lock_pw, lock_gr and lock_smb exclusive;
 * one the files do not show is dropped, one whose old name another
 * account holds now, or whose new name another id holds, is logged and
 * left out. A group rename cut short between /etc/group and
 * /etc/group_desc keeps its description. 0 (also without a record); -1
 * with ERR_LOCK_FAILED, ERR_UNLOCK_FAILED or the failing step's code, the
 * record kept for the next try. */
int AccountRenamesFinish(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

/* qeloi/group_move.h - the group rename the updater alone may make.
 *
 * Older systems handed out group ids from 1025 on, so a regular group there
 * can hold a name the system now needs ("ftp"). The group operations keep
 * every group with an id up to 65535 under its name; the updater frees such
 * a name with this call. Never installed; only the updater links it.
 */
#ifndef QELOI_GROUP_MOVE_H
#define QELOI_GROUP_MOVE_H

#include "qelo/group.h"

SLIB_BEGIN_DECLS

/* Renames the group szOldName (any case) to pGroup->szName as QELOGroupSet
 * does, locks, shares and description included, also when its id lies in
 * 1025..65535: the id record follows the name. A group of id 1024 or below
 * and "users" are still refused with ERR_GROUP_NOT_DELETABLE. 0; -1 with
 * ERR_BAD_PARAMETER (no old name) or a code of QELOGroupSet. */
int GroupMoveRegular(const char *szOldName, PQELOGROUP pGroup) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

/* Renames of users still to be carried into the groups and the shares.
 *
 * A user rename changes the account files first, then the member lists of
 * /etc/group and the user lists of smb.conf. Between the two, and after a
 * failure of the second, those lists name users that no longer exist, and
 * any rebuild of the group or share store would drop such names for good.
 * So the renames are recorded, synced, before the account files change:
 * "/etc/passwd.renames", 0600, one first line with the steps still to do
 * (the kPendingRename* bits in decimal), then one line "OLDKEY:New name" a
 * rename (the upper-cased old name, the new name as it is written). Each
 * step that succeeds is struck off the record, and the record goes once
 * none is left. Until then the cleaning of user lists keeps an old name of
 * the record, and the next user or group change carries the record first.
 */
#ifndef SDK_INTERNAL_PENDING_RENAMES_H
#define SDK_INTERNAL_PENDING_RENAMES_H

#include "slib/hash.h"

namespace qelo
{

constexpr char kPendingRenamesPath[] = "/etc/passwd.renames";

enum : int {
	kPendingRenameShares = 1, /* smb.conf and the share store */
	kPendingRenameGroups = 2, /* /etc/group and the group store */
	kPendingRenameAll = 3,
};

/* Records the renames of map (upper-cased old name -> new name) with the
 * steps still to do, replacing the record; steps 0 removes it. Written to a
 * private sibling, synced and renamed into place. 0; -1 with
 * ERR_OPEN_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED or
 * ERR_REMOVE_FAILED (logged). */
int PendingRenamesSave(const SLIBSZHASH *map, int steps) noexcept;

/* Reads the record: 1 with *ppMap (a new hash the caller frees) and
 * *pSteps, 0 when there is none. -1 with ERR_OPEN_FAILED (not a private
 * regular file, or unreadable), ERR_BAD_RECORD or ERR_OUT_OF_MEMORY. */
int PendingRenamesLoad(PSLIBSZHASH *ppMap, int *pSteps) noexcept;

/* Carries map into the shares, then into the groups, as far as steps
 * asks; both are tried. After each the record is brought up to what is
 * left, and removed when nothing is. The caller holds lock_pw, lock_gr and
 * lock_smb exclusive. 0; -1 with the code of the first failing step
 * (logged). */
int PendingRenamesCarry(const SLIBSZHASH *map, int steps) noexcept;

/* Carries what the record holds, if anything, under the same locks: only
 * the renames the user store shows done (the new name stored as written,
 * the old one gone), as a dump that never replaced the account files
 * renamed nobody. 0 (also without a record); -1 with the failing step's
 * code, the record kept. */
int PendingRenamesReplay() noexcept;

} // namespace qelo

#endif

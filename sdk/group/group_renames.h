/* What the group module gives its neighbours outside it: the renames of
 * users (sdk/user/user_modify_group.cpp) store the groups whose members
 * they renamed, and seal the store for the dump that follows; the journal
 * of pending renames (sdk/renames/) is handed the steps it needs of this
 * module (kPendingRenameGroupSteps, group_rename_steps.cpp). The module's
 * own helpers are in group_internal.h, which no other module includes. */
#ifndef SDK_GROUP_GROUP_RENAMES_H
#define SDK_GROUP_GROUP_RENAMES_H

#include "qelo/group.h"

#include <string>

#include "store/tree_cache.h"
#include "qeloi/writer_files.h"

namespace qelo
{

constexpr int kGroupKeySize = 129; /* an upper-cased name and its NUL */

/* The dump's new files before they are moved into place; a kill can leave
 * them, for the next change under lock_gr to remove. */
constexpr char kGroupTmp[] = QELOI_GROUP_TMP;
constexpr char kGroupDescTmp[] = QELOI_GROUP_DESC_TMP;
/* The group file as it was, while a dump puts its two files in place. */
constexpr char kGroupWas[] = QELOI_GROUP_TMP_OLD;

/* A dump moves /etc/group into place before /etc/group_desc, so a rename
 * cut short between the two leaves the group's description under the
 * other of its two names. Moves that line of /etc/group_desc to the name
 * /etc/group gives the group of id gid, when that name has none and,
 * for a move back to the old name, the new name is no group's (a group
 * made since under the old name gets nothing). The caller holds lock_gr. 0 (also when there
 * is nothing to move); -1 with ERR_OPEN_FAILED, ERR_WRITE_FAILED or
 * ERR_RENAME_FAILED (logged). */
int GROUPIDescFollow(const std::string &old_name, const std::string &new_name, int gid) noexcept;

/* The group's id from its stored line; 0 / -1 with the code of the
 * look-up (ERR_NOT_FOUND) or of the unpacking. */
int GROUPIStoredGid(PQELOGROUPDB pDb, const char *szKey, int *pGid) noexcept;

/* What GroupDBSetInternal allows beyond QELOGroupDBSet. */
enum {
	/* A rename also takes a group whose id lies in 1025..65535, which
	 * otherwise keeps its name, to the new name with its id record. */
	kGroupSetMoveRegular = 1,
	/* "users" may be stored again under its own name: its members follow
	 * renamed users like those of any other group. */
	kGroupSetUsersMembers = 2,
};
/* QELOGroupDBSet, with the kGroupSet* flags. */
int GroupDBSetInternal(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey, PQELOGROUP pGroup,
                       int fFlags) SLIB_NOEXCEPT;

/* The store's trees, for sealing it (CacheSealByClosing). */
struct GroupCacheRef {
	explicit GroupCacheRef(PQELOGROUPDB db)
	    : slot{&db->pGRPName, &db->pGRPGID, &db->pGRPDesc}, ref{slot, &db->iCacheState,
	                                                            &db->iCacheErr}
	{
	}
	GroupCacheRef(const GroupCacheRef &) = delete;
	GroupCacheRef &operator=(const GroupCacheRef &) = delete;

	PQELOBDB *slot[3];
	CacheRef ref;
};

} // namespace qelo

#endif

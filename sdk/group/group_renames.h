/* What the group module gives its one neighbour outside it: the renames of
 * users (sdk/user/user_modify_group.cpp) store the groups whose members
 * they renamed, and seal the store for the dump that follows. The module's
 * own helpers are in group_internal.h, which no other module includes. */
#ifndef SDK_GROUP_GROUP_RENAMES_H
#define SDK_GROUP_GROUP_RENAMES_H

#include "qelo/group.h"

#include "store/tree_cache.h"

namespace qelo
{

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

/* Helpers shared by the files of the group module. */
#ifndef SDK_GROUP_GROUP_INTERNAL_H
#define SDK_GROUP_GROUP_INTERNAL_H

#include "qelo/group.h"

#include <ctime>
#include <string>
#include <string_view>

#include "group_renames.h"
#include "store/tree_cache.h"

namespace slib
{
class FileReplace;
}

/* The steps of the store's build and dump. */
SLIB_BEGIN_DECLS
/* Stamps the trees with the modification times of the group files (the
 * given ones, of the files a dump has just put in place, else those of the
 * files found) and seals the store. 0 / -1. */
int GroupDbConfSyncTimeSet(PQELOGROUPDB pDb, const time_t *pGroupMtime,
                           const time_t *pDescMtime) SLIB_NOEXCEPT;
/* Loads the domain groups into the name tree while the appliance is a
 * domain member. 0 / -1. */
int GroupDBDomainBuild(PQELOBDB pName) SLIB_NOEXCEPT;
/* Copies every record of a tree (bookkeeping ones skipped) into *ppHash.
 * 0; -1 with the cursor's or the hash's code. */
int GroupDBLoadHash(PQELOBDB pTree, PSLIBSZHASH *ppHash) SLIB_NOEXCEPT;
SLIB_END_DECLS

namespace qelo
{

/* QELOGroupSet, with fMoveRegular as kGroupSetMoveRegular. */
int GroupSetInternal(const char *szOldName, PQELOGROUP pGroup, int fMoveRegular) SLIB_NOEXCEPT;

constexpr char kGroupIndexName[] = "_@GID__INDEX@_";
constexpr char kGroupCurrentGidKey[] = "#CURRENT_GID"; /* stored without its NUL */

/* The store's trees in the cache's order: name (the marker), id, desc. */
extern const CacheKind kGroupCache;

/* Moves the dump's sealed files into place, /etc/group first. 0; -1 with
 * ERR_RENAME_FAILED, the file not moved without its temporary. */
int GROUPIRenameTempFiles(slib::FileReplace &group, slib::FileReplace &desc) noexcept;

/* Fills the three freshly created trees (cache order); stamps nothing. */
int GROUPIBuildTrees(PQELOBDB *rgTrees) noexcept;

/* Upper-cases a group name into key (kGroupKeySize bytes). Its length, or
 * -1 with the upper-casing's code (ERR_BUFFER_TOO_SMALL when too long). */
int GROUPIUpperKey(const char *szName, char *szKey) noexcept;

/* Removes the group's id record (under gid, naming key), its name record
 * and its description; records already missing are no failure. The caller
 * has begun the change. 0 / -1 with the store's code. */
int GROUPIRemoveRecords(PQELOGROUPDB pDb, const std::string &key, int gid) noexcept;

} // namespace qelo

#endif

/* What the share module gives its neighbours outside it: the renames of
 * users (sdk/user/user_modify_smb_conf.cpp) and of groups
 * (sdk/group/group_set.cpp) carry the new name into every share's lists
 * through it. The module's own helpers are in share_internal.h, which no
 * other module includes. */
#ifndef SDK_SHARE_SHARE_RENAMES_H
#define SDK_SHARE_SHARE_RENAMES_H

#include "qelo/share.h"

#include <functional>
#include <string>

namespace qelo
{

/* Rewrites one list ("" for none): 1 with the new list in *out, 0 when it
 * stays as it is, -1 (logged) on failure. */
using ShareListRewrite = std::function<int(const char *list, std::string *out)>;

/* Passes the invalid, write and read lists of every share, walked from the
 * first, through rewrite; the shares with a changed list are stored after
 * the walk (a store would move the cursor under it), and the settings file
 * is written anew when any share was walked; the store is then sealed by
 * closing (CacheSealByClosing), fit for its close only. Only the end of the
 * tree ends the walk. 0 / -1 (logged); after a failure the lists may be
 * partly rewritten. Used by the renames of users and groups. */
int ShareListsRewrite(PQELOSHAREDB db, const ShareListRewrite &rewrite) noexcept;

} // namespace qelo

#endif

/* Rewriting the user lists of every share, for the renames of users and
 * groups. */
#ifndef SDK_INTERNAL_SHARE_LISTS_H
#define SDK_INTERNAL_SHARE_LISTS_H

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
 * is written anew when any share was walked. Only the end of the tree ends
 * the walk. 0 / -1 (logged); after a failure the lists may be partly
 * rewritten. */
int ShareListsRewrite(PQELOSHAREDB db, const ShareListRewrite &rewrite) noexcept;

} // namespace qelo

#endif

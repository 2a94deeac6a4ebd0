/* qelo/userlist.h - valid-user lists: "alice,@staff,DOMAIN\bob".
 *
 * Group members and the user lists of shares are free text, written by hand
 * and by other programs. Cleaning keeps the entries that name stored users
 * and groups ('@' and the group name), each in the letter case it is stored
 * with, once, in the order of first mention; blanks around an entry are
 * dropped, as are "nobody" and names not stored. Domain entries ('\') are
 * kept only while the appliance is a domain member with the file service on,
 * unchecked while the store's domain list is older than its limit.
 * None of these functions takes a lock: callers hold those of the stores.
 */
#ifndef QELO_USERLIST_H
#define QELO_USERLIST_H

#include <stdint.h>

#include "qelo/group.h"
#include "qelo/user.h"
#include "slib/base.h"
#include "slib/hash.h"

SLIB_BEGIN_DECLS

/* Cleans the NULL-ended array of names into the caller's growable text
 * buffer (a NULL *pszBuf starts one; the caller frees it with free),
 * against the user store (pGroupDb NULL: a group entry fails the call with
 * ERR_BAD_RECORD). The result is the kept entries joined by ','. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_BAD_RECORD, the upper-casing's
 * code or the code of a store that could not answer (the buffer is then
 * left as it was: a failed look-up never drops a name). */
int UserGetValidUserListWorker(const char *const *ppszNames, char **pszBuf, uint32_t *pcbBuf,
                               PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb) SLIB_NOEXCEPT;
/* The worker against the live user store, opened and closed here, without
 * groups. -1 also with ERR_OPEN_FAILED. */
int QELOUserGetValidUserList(const char *const *ppszNames, char **pszBuf,
                             uint32_t *pcbBuf) SLIB_NOEXCEPT;
/* The worker over a comma-separated list and stores the caller has open. */
int QELOUserGetValidUserList2(const char *szList, char **pszBuf, uint32_t *pcbBuf,
                              PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb) SLIB_NOEXCEPT;
/* Renames users in a list: each entry whose upper-cased form is a key of
 * pMap becomes the map's value; empty entries are dropped. 1 rewritten:
 * *pszResult is a new heap block of *pcbResult bytes the caller frees
 * (what it held on entry is neither read nor freed); 0 unchanged:
 * *pszResult is szList itself, *pcbResult its length + 1; -1 with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or the upper-casing's code. */
int QELOUserModifyListConfig(const char *szList, char **pszResult, uint32_t *pcbResult,
                             const SLIBSZHASH *pMap) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

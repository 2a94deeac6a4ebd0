/* qelo/group.h - group records, group lines and the group store.
 *
 * Groups live in "/etc/group" (a first index line "#$_@GID__INDEX@_$n$" with
 * the last id handed out, then "name:x:gid:member,member" lines) and
 * "/etc/group_desc" ("name:description" lines). The group store caches them
 * in three btree files "/tmp/.db.group.{name,id,desc}.0966" keyed by the
 * upper-cased name (the id tree by "%06d" of the id). Domain groups
 * ("DOMAIN\name", from "/usr/qelo/etc/private/domain_group" while the
 * appliance is a domain member) exist only in the name tree.
 *
 * The store is a cache, kept as the user store is (qelo/user.h): checked
 * against the files' modification times, rebuilt whole when stale, changed
 * in the trees and dumped back; a store whose check failed or that is not
 * current refuses changes and dumps. Callers hold lock_gr around it.
 */
#ifndef QELO_GROUP_H
#define QELO_GROUP_H

#include <stdint.h>

#include "qelo/bdb.h"
#include "slib/base.h"
#include "slib/hash.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

struct group;

#define QELO_GROUP_TYPE_LOCAL 1
#define QELO_GROUP_TYPE_DOMAIN 2

/* One heap block: this header, the member pointer array (NULL-ended), the
 * name, the members. */
typedef struct _tag_QELOGROUP_ {
	char *szName;
	int gid; /* -1: allocate one (set); domain groups */
	char **ppszMember;
	int type; /* QELO_GROUP_TYPE_*, from the name */
	int cbAlloc;
} QELOGROUP, *PQELOGROUP;

/* The three trees; the fields after them are the store's own. */
typedef struct _tag_QELOGROUPDB_ {
	PQELOBDB pGRPName;
	PQELOBDB pGRPGID;
	PQELOBDB pGRPDesc;
	int iCacheState; /* private */
	int iCacheErr;   /* private: code of the failure that made the handle unusable */
	void *pRemoved;  /* private: the names removed through this handle */
} QELOGROUPDB, *PQELOGROUPDB;

#define QELO_GROUP_FILE "/etc/group"
#define QELO_GROUP_DESC_FILE "/etc/group_desc"
#define QELO_GROUP_DOMAIN_LIST "/usr/qelo/etc/private/domain_group"
#define QELO_GROUP_DB_PREFIX "/tmp/.db.group"
#define QELO_GROUP_DB_TMP_PREFIX "/tmp/.db.group.tmp"

#define QELO_GROUP_GID_MIN 65536 /* ids handed to new groups */
#define QELO_GROUP_GID_MAX 95536

/* ---- records and lines ---- */

/* Fills *ppGroup (allocated when NULL, grown when small) with the name, gid
 * and members (without "nobody" and empty ones; type from the name). 0; -1
 * with ERR_BAD_PARAMETER (also a text inside the record's own block) or
 * ERR_OUT_OF_MEMORY. */
int QELOGroupAlloc2(PQELOGROUP *ppGroup, const char *szName, int gid,
                    const char *const *ppszMember) SLIB_NOEXCEPT;
/* A new record from a group line; NULL with the code of QELOGroupDBUnpack. */
PQELOGROUP QELOGroupAlloc(const char *szLine) SLIB_NOEXCEPT;
/* Releases a record; NULL allowed. */
void QELOGroupFree(PQELOGROUP pGroup) SLIB_NOEXCEPT;
/* A "name:passwd:gid:members" line into *ppGroup. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_BAD_RECORD (not 4 fields), ERR_GROUP_RECORD (empty
 * name) or ERR_OUT_OF_MEMORY. */
int QELOGroupDBUnpack(const char *szLine, PQELOGROUP *ppGroup) SLIB_NOEXCEPT;
/* The line of a C-library group entry, its members cleaned against the
 * user store (QELOUserGetValidUserList), into the growable buffer pair; the
 * entry's password field becomes "x". The line's length + 1; -1 with
 * ERR_BAD_PARAMETER (also a line break or ':' in the name or a member),
 * ERR_GROUP_RECORD, ERR_OUT_OF_MEMORY or the cleaning's code. */
int QELOGroupDBPackFromUnix(struct group *pGrp, char **ppBuf, uint32_t *pcbBuf) SLIB_NOEXCEPT;
/* Points the entry at the record's name, "x", gid and members (borrowed).
 * 0; -1 with ERR_BAD_PARAMETER. */
int QELOGroupToUnixGroup(PQELOGROUP pGroup, struct group *pGrp) SLIB_NOEXCEPT;
/* 1 when the name is a valid group name: 1 to 15 code points of ASCII
 * letters, digits, '.', '-', '_', blanks and non-ASCII characters; no
 * leading '-' or blank, no trailing blank. Else 0. */
int QELOGroupIsValidName(const char *szName) SLIB_NOEXCEPT;

/* ---- the store ---- */

/* Opens the three trees at szPrefix into *ppDb (an old handle there is
 * closed and replaced); when any is missing, all three are made afresh and
 * built, serialised with other processes. 1 built, 0 opened; -1 (*ppDb
 * untouched). */
int QELOGroupDBOpenFile(PQELOGROUPDB *ppDb, const char *szPrefix) SLIB_NOEXCEPT;
/* The live store, checked when it was opened rather than built; NULL when
 * it cannot be opened, or when its check fails (a store that is stale or
 * damaged and cannot be rebuilt is never read), with the failing step's
 * code. */
PQELOGROUPDB QELOGroupDBOpen(void) SLIB_NOEXCEPT;
/* Closes the trees and frees the handle; NULL allowed. */
void QELOGroupDBClose(PQELOGROUPDB pDb) SLIB_NOEXCEPT;
/* Fills freshly created trees from the group files and stamps them. 0; -1
 * (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_BAD_RECORD, ERR_DB_GET_FAILED,
 * a store code). */
int QELOGroupDBBuild(PQELOGROUPDB pDb) SLIB_NOEXCEPT;
/* As QELOUserDBCheckAndRebuild, for the group store: 0, 1, -1. */
int QELOGroupDBCheckAndRebuild(PQELOGROUPDB *ppDb) SLIB_NOEXCEPT;
/* Builds a fresh store under the temporary prefix and renames it over the
 * live one. 0 / -1. */
int QELOGroupDBRebuild(void) SLIB_NOEXCEPT;
/* Rewrites "/etc/group" and "/etc/group_desc" from the store (local groups
 * in id order) through temporary files, then stamps the store. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_BAD_RECORD (not current), the handle's kept
 * failure, ERR_OPEN_FAILED, ERR_NOT_FOUND, ERR_NO_SPACE, ERR_WRITE_FAILED,
 * ERR_RENAME_FAILED or a store code. */
int QELOGroupDBDump(PQELOGROUPDB pDb) SLIB_NOEXCEPT;

/* ---- records in the store ---- */

/* 1 when the upper-cased key (cbKey bytes without NUL) is stored, copying
 * the stored name into szBuf when given; else 0 (ERR_NO_SUCH_GROUP,
 * ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL). */
int QELOGroupDBCheckExists(PQELOGROUPDB pDb, const char *szKey, int cbKey, char *szBuf,
                           int cbBuf) SLIB_NOEXCEPT;
/* Creates (szOldKey NULL) or replaces the group under szOldKey with pGroup
 * (which may carry a new name; its description follows it). The line is
 * made before anything changes. 0; -1 with ERR_BAD_PARAMETER,
 * ERR_GROUP_RECORD, ERR_GROUP_EXISTS (a rename onto another group),
 * ERR_GROUP_NOT_DELETABLE (renaming a system group, or "users"),
 * ERR_NO_SUCH_GROUP or a store code. */
int QELOGroupDBSet(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey,
                   PQELOGROUP pGroup) SLIB_NOEXCEPT;
/* Deletes a group (its own id record only) and its description. 0; -1 with
 * ERR_NO_SUCH_GROUP, ERR_GROUP_NOT_DELETABLE (id up to 65535) or a store
 * code; a domain group is refused without a new code. */
int QELOGroupDBDelete(PQELOGROUPDB pDb, const char *szKey, int cbKey) SLIB_NOEXCEPT;
/* A free id in 65536..95536 from the one after "#CURRENT_GID", wrapping.
 * The id, or -1 with ERR_BAD_PARAMETER, ERR_NO_FREE_GID, ERR_DB_GET_FAILED
 * or the code of a failed look-up. */
int QELOGroupGetFreeGid(PQELOGROUPDB pDb) SLIB_NOEXCEPT;
/* The next group of the name tree whose kind is in fType (1 local, 2
 * domain); without fAll only "users" and groups with id -1 or above 65535.
 * 0; -1 with ERR_END_OF_DATA at the end, ERR_NO_SUCH_GROUP or the
 * unpacking's code. */
int QELOGroupDBGetByCursor(PQELOGROUPDB pDb, PQELOGROUP *ppGroup, int fType,
                           int fAll) SLIB_NOEXCEPT;

/* ---- group operations ----
 * Each takes its lock files itself (5 seconds) and gives back only the
 * holds it took; a lock not had in time fails with ERR_LOCK_FAILED, a
 * failed release makes the result -1 with ERR_UNLOCK_FAILED. */

#define QELO_GROUP_SMMSP "smmsp" /* the mail-submission group */
#define QELO_GROUP_SMMSP_GID 25

/* Operations of QELOSmmspGroupSet. */
#define QELO_SMMSP_ADD 1
#define QELO_SMMSP_RENAME 2
#define QELO_SMMSP_REMOVE 3

/* Fills *ppGroup (NULL or a record, grown as QELOGroupAlloc2 does; the
 * caller frees it) with the group of that name, any letter case, under
 * lock_pw and lock_gr shared. Domain groups come back with id -1 and no
 * members. 0; -1 with ERR_BAD_PARAMETER, the upper-casing's code,
 * ERR_LOCK_FAILED, ERR_OPEN_FAILED, ERR_NO_SUCH_GROUP or the unpacking's.
 * The store's name tree stays open in the process (close on exec) for the
 * next look-up, reused only while it and the group file are unchanged.
 * It may be called from several threads at once, as the C library's
 * look-ups are. */
int QELOGroupGet(const char *szName, PQELOGROUP *ppGroup) SLIB_NOEXCEPT;
/* Under lock_pw, lock_gr and lock_smb exclusive: szOldName NULL creates
 * pGroup->szName (gid -1: a free id, written back into pGroup->gid); the
 * same name in any case updates the group; another name renames it and
 * rewrites every share list entry "@old" to "@new" and the share settings
 * file. Only szName, gid and ppszMember are read. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_GROUP_EXISTS, ERR_NO_SUCH_GROUP,
 * ERR_GROUP_NOT_DELETABLE, ERR_OPEN_FAILED, a store or dump code. A
 * failure of the share step leaves the group renamed. */
int QELOGroupSet(const char *szOldName, PQELOGROUP pGroup) SLIB_NOEXCEPT;
/* Appends the group's members to *ppList: every local user for "users"
 * (any case), else the stored members that still exist. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_NO_SUCH_GROUP or a code of the
 * look-up. */
int QELOGroupListMember(const char *szName, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
/* Changes the members of "smmsp" (id 25): QELO_SMMSP_ADD appends
 * szNewName, QELO_SMMSP_RENAME replaces every szOldName (any case) by
 * szNewName, QELO_SMMSP_REMOVE removes every szOldName. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_NO_SUCH_GROUP (no "smmsp") or a code of
 * QELOGroupListMember or QELOGroupSet. */
int QELOSmmspGroupSet(const char *szOldName, const char *szNewName, int iOp) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

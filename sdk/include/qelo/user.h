/* qelo/user.h - user records, account-file lines and the user store.
 *
 * Accounts live in "/etc/passwd", "/etc/shadow", "/etc/qelouser.conf" (one
 * "name:privilege:mail" line per user after two '#' header lines) and
 * "/usr/qelo/etc/private/smbpasswd". The user store caches them in five
 * btree files "/tmp/.db.user.<kind>.0966", keyed by the upper-cased name
 * (the uid tree by "%06d" of the id), each value one account line and its
 * NUL. Domain users ("DOMAIN\name", from "/usr/qelo/etc/private/domain_user"
 * while the appliance is a domain member) exist only in the name tree.
 *
 * The store is a cache: QELOUserDBOpen checks it against the files'
 * modification times and rebuilds it when stale. Changes go into the store
 * (QELOUserDBSet, QELOUserDBDelete) and reach the files with QELOUserDBDump;
 * until that dump the store reads as stale to every other process. A store
 * whose check failed, or that is not current, refuses changes and dumps.
 * Callers hold lock_pw around it: shared to read, exclusive to change.
 */
#ifndef QELO_USER_H
#define QELO_USER_H

#include <stdint.h>

#include "qelo/bdb.h"
#include "slib/base.h"
#include "slib/list.h"
#include "slib/hash.h"

SLIB_BEGIN_DECLS

struct passwd;
struct spwd;

#define QELO_USER_TYPE_LOCAL 1
#define QELO_USER_TYPE_DOMAIN 2

/* One heap block: this header, then the texts name, password, gecos, home,
 * shell and mail. Every text field reads as a text, never NULL. */
typedef struct _tag_QELOUSER_ {
	char *szName;   /* case kept; "DOMAIN\name" for a domain user */
	char *szPasswd; /* read: the crypt text; given: a password or the crypt text read */
	int uid;        /* -1: a free id (create), the stored one (update), domain users */
	int gid;
	char *szGecos; /* plain text in memory, colon-escaped in the line */
	char *szHomeDir;
	char *szShell;
	int expire;          /* days since 1970-01-01; negative: never */
	int bNoPasswdChange; /* exactly 1: may not change the password */
	char *szMail;
	int type;      /* QELO_USER_TYPE_*, set from the name */
	int privilege; /* 31 for "admin", 3 for domain users, 0 without a misc line */
	int cbAlloc;   /* bytes of the whole block */
} QELOUSER, *PQELOUSER;

/* The five trees; the fields after them are the store's own. */
typedef struct _tag_QELOUSERDB_ {
	PQELOBDB pPWDName;
	PQELOBDB pPWDUID;
	PQELOBDB pPWDSMB;
	PQELOBDB pPWDQeloser;
	PQELOBDB pPWDShadow;
	int iCacheState; /* private */
	int iCacheErr;   /* private: code of the failure that made the handle unusable */
	void *pRemoved;  /* private: the names removed through this handle */
} QELOUSERDB, *PQELOUSERDB;

#define QELO_USER_PASSWD "/etc/passwd"
#define QELO_USER_SHADOW "/etc/shadow"
#define QELO_USER_MISC "/etc/qelouser.conf"
#define QELO_USER_SMBPASSWD "/usr/qelo/etc/private/smbpasswd"
#define QELO_USER_DOMAIN_LIST "/usr/qelo/etc/private/domain_user"
#define QELO_USER_DB_PREFIX "/tmp/.db.user"
#define QELO_USER_DB_TMP_PREFIX "/tmp/.db.user.tmp"

#define QELO_USER_UID_MIN 1024 /* ids handed to new local users */
#define QELO_USER_UID_MAX 3072

/* ---- records and lines ---- */

/* Fills *ppUser (allocated when NULL, grown when small, never shrunk) with
 * the given fields; NULL texts read as "". A text inside the record's own
 * block is refused. 0; -1 with ERR_BAD_PARAMETER (no name, a text inside
 * the block; the record unchanged) or ERR_OUT_OF_MEMORY (*ppUser may then
 * be NULL, the old block freed). */
int QELOUserAlloc(PQELOUSER *ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                  const char *szGecos, const char *szHomeDir, const char *szShell, int expire,
                  int bNoPasswdChange, const char *szMail, int privilege) SLIB_NOEXCEPT;
/* Releases a record; NULL allowed. */
void QELOUserFree(PQELOUSER pUser) SLIB_NOEXCEPT;

/* Writes "name:x:uid:gid:gecos:home:shell" into the growable buffer pair
 * (the gecos as held: the caller escapes it). The line's length + 1; -1
 * with ERR_BAD_PARAMETER (also for a line feed in any field, or ':' in home
 * or shell), ERR_USER_RECORD (empty name) or ERR_OUT_OF_MEMORY. */
int QELOUserDBPack(const QELOUSER *pUser, char **ppBuf, uint32_t *pcbBuf) SLIB_NOEXCEPT;
/* A passwd line (7 fields) or a shadow line (9 fields) into one block
 * beginning with a struct passwd or struct spwd, followed by its texts. The
 * caller frees the block with free. 0; -1 with ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY, ERR_BAD_RECORD (field count) or ERR_USER_RECORD. */
int QELOUserDBUnpackPasswd(const char *szLine, void **ppBuf, uint32_t *pcbBuf) SLIB_NOEXCEPT;
int QELOUserDBUnpackShadow(const char *szLine, void **ppBuf, uint32_t *pcbBuf) SLIB_NOEXCEPT;

/* 1 when the name is a valid local user name: 1 to 64 code points of
 * well-formed UTF-8; ASCII letters, digits, '.', '-', '_', blanks and any
 * non-ASCII character; not "." or ".."; no leading '-' or blank, no
 * trailing blank. Else 0. */
int QELOUserIsValidName(const char *szName) SLIB_NOEXCEPT;
/* 1 when the text holds "$1$" and is longer than 12 bytes, else 0
 * (ERR_BAD_PARAMETER for NULL). */
int QELOUserIsPasswdMD5Encrypt(const char *szText) SLIB_NOEXCEPT;
/* 1 unless "guestsupport" of "/etc.defaults/qeloinfo.conf" is exactly "no";
 * read once per process. */
int QELOUserIsGuestSupport(void) SLIB_NOEXCEPT;

/* ---- the store ---- */

/* Opens the five trees at szPrefix into *ppDb (an old handle there is
 * closed and replaced). When any tree is missing, all five are made afresh
 * and built from the account files, serialised with other processes.
 * 1 built, 0 opened; -1 (*ppDb untouched) with the failing step's code. */
int QELOUserDBOpenFile(PQELOUSERDB *ppDb, const char *szPrefix) SLIB_NOEXCEPT;
/* The live store, checked (QELOUserDBCheckAndRebuild) when it was opened
 * rather than built. NULL when it cannot be opened, or when its check fails
 * (a store that is stale or damaged and cannot be rebuilt is never read),
 * with the failing step's code. The caller closes it. */
PQELOUSERDB QELOUserDBOpen(void) SLIB_NOEXCEPT;
/* Closes the trees and frees the handle; NULL allowed. */
void QELOUserDBClose(PQELOUSERDB pDb) SLIB_NOEXCEPT;
/* Fills freshly created trees from the account files and stamps them.
 * 0; -1 (ERR_BAD_PARAMETER, ERR_OPEN_FAILED for a missing file,
 * ERR_BAD_RECORD for a passwd uid that is no number, a store code). A failed
 * domain list only runs the event tool. */
int QELOUserDBBuild(PQELOUSERDB pDb) SLIB_NOEXCEPT;
/* Brings the live store behind *ppDb up to date: rebuilt when a tree is
 * missing, small, unmarked, unstamped or older than its file; reopened when
 * another process replaced it. 0 current, 1 rebuilt or reopened (*ppDb holds
 * new trees), -1 (kept in the handle). */
int QELOUserDBCheckAndRebuild(PQELOUSERDB *ppDb) SLIB_NOEXCEPT;
/* Builds a fresh store under the temporary prefix and renames it over the
 * live one; the replaced one is marked superseded. 0; -1 (ERR_OPEN_FAILED
 * for a failed build, ERR_LOCK_FAILED, ERR_PERMISSION_DENIED,
 * ERR_RENAME_FAILED). */
int QELOUserDBRebuild(void) SLIB_NOEXCEPT;
/* Rewrites the four account files from the store through temporary files
 * (the shadow and Samba ones 0600 from creation) renamed into place, then
 * stamps the store. 0; -1 with ERR_BAD_RECORD (the store is not current),
 * the handle's kept failure, ERR_OPEN_FAILED, ERR_WRITE_FAILED,
 * ERR_NO_SPACE, ERR_RENAME_FAILED or a store code. After a failure the store
 * stays stale and the handle refuses further changes. */
int QELOUserDBDump(PQELOUSERDB pDb) SLIB_NOEXCEPT;

/* ---- records in the store ---- */

/* Fills *ppUser with the user stored under the upper-cased szKey. 0; -1
 * with ERR_BAD_PARAMETER, ERR_NO_SUCH_USER, ERR_BAD_RECORD or a code of
 * the unpacking. */
int QELOUserDBGet(PQELOUSERDB pDb, const char *szKey, PQELOUSER *ppUser) SLIB_NOEXCEPT;
/* Creates (szOldKey NULL) or replaces the user under szOldKey with pUser
 * (which may carry a new name); uid and gid must be final. A password equal
 * to the stored crypt text keeps it and its hashes; any other is crypted
 * (MD5, the stored salt when there is one, else a random one). Every line is
 * made before a record changes. 0; -1 with ERR_BAD_PARAMETER (also a line
 * feed in a field, ':' in home or shell), ERR_USER_RECORD (invalid name),
 * ERR_USER_EXISTS, ERR_NO_SUCH_USER, ERR_USER_NOT_DELETABLE (renaming a
 * reserved account), ERR_BAD_RECORD, ERR_SYSTEM (crypt failed) or a store
 * code. An empty or NULL home writes "/var/services/homes/<name>" (the field
 * is left as it was); fields NULL on entry are defaulted, an empty szShell
 * too: szShell "/bin/csh", szPasswd and szMail "" (these stay set). */
int QELOUserDBSet(PQELOUSERDB pDb, const char *szOldKey, int cbOldKey,
                  PQELOUSER pUser) SLIB_NOEXCEPT;
/* Deletes the user's five records (its own uid record only). 0; -1 with
 * ERR_BAD_PARAMETER (also for a domain user), ERR_NO_SUCH_USER,
 * ERR_USER_NOT_DELETABLE (uid up to 1024, or 1025 with guest support) or a
 * store code. */
int QELOUserDBDelete(PQELOUSERDB pDb, const char *szKey) SLIB_NOEXCEPT;
/* 1 when the upper-cased key (cbKey bytes without NUL) is stored, copying the
 * stored name into szBuf when given (cbBuf bytes); else 0 (ERR_NO_SUCH_USER,
 * ERR_BAD_PARAMETER, ERR_BAD_RECORD, ERR_BUFFER_TOO_SMALL). */
int QELOUserDBCheckExists(PQELOUSERDB pDb, const char *szKey, int cbKey, char *szBuf,
                          int cbBuf) SLIB_NOEXCEPT;
/* A free id in 1024..3072, searched from the one after "#CURRENT_UID"
 * (wrapping). The id, or -1 with ERR_BAD_PARAMETER, ERR_NO_FREE_UID or the
 * code of a failed look-up. */
int QELOUserGetFreeUid(PQELOUSERDB pDb) SLIB_NOEXCEPT;

/* ---- user operations ----
 * Each takes lock_pw itself (shared to read, exclusive to set passwords,
 * 5 seconds), opens and closes the live store, and gives back only the
 * holds it took: a caller's own hold survives. A lock not had in time fails
 * with ERR_LOCK_FAILED; a failed release makes the result -1 with
 * ERR_UNLOCK_FAILED. */

/* Kinds of users for enumeration (bits). */
#define QELO_USER_ENUM_LOCAL 1
#define QELO_USER_ENUM_DOMAIN 2
#define QELO_USER_ENUM_DOMAIN_USED 4 /* domain users named in the shares' write lists */

/* One node of a list of local users, one heap block per node; the list
 * belongs to the caller (QELOLocalUserInfoFree). */
typedef struct _tag_QELOLOCALUSERINFO_ {
	int uid;
	int gid;
	char *szName; /* a copy, case kept, owned by the node */
	struct _tag_QELOLOCALUSERINFO_ *pNext;
} QELOLOCALUSERINFO, *PQELOLOCALUSERINFO;

/* Fills *ppUser (NULL or a record, grown as QELOUserAlloc does) with the
 * user of that name, any letter case; the record keeps the stored case.
 * 0; -1 with ERR_BAD_PARAMETER, the upper-casing's code, ERR_OPEN_FAILED,
 * ERR_NO_SUCH_USER or a code of QELOUserDBGet. This look-up and the two
 * below keep the store's trees they read open in the process (close on
 * exec) for the next look-up, reused only while those trees and the
 * account files are unchanged. These look-ups may be called from several
 * threads at once, as the C library's are. */
int QELOUserGet(const char *szName, PQELOUSER *ppUser) SLIB_NOEXCEPT;
/* The 32-digit LM and NT hash texts of the user's Samba line; both sizes
 * must be exactly 33. 0; -1 with ERR_BAD_PARAMETER, ERR_NO_SUCH_USER (also
 * for a domain user, who has no Samba line), ERR_BAD_RECORD (not 7 fields)
 * or the codes above. */
int QELOUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT,
                         int cbNT) SLIB_NOEXCEPT;
/* As QELOUserGet, for the first user stored under the id. */
int QELOUserGetByUid(int uid, PQELOUSER *ppUser) SLIB_NOEXCEPT;
/* Appends to *ppList the names of the users of the kinds in fType
 * (QELO_USER_ENUM_*), in the order of their upper-cased names: domain
 * users and uid -1 always, ids from 1024 up (1025 only with guest support),
 * so never uid 0 or a system account. The number appended, or -1 (ERR_BAD_PARAMETER,
 * ERR_ENUM_FAILED, a push's or the share walk's code). With bits 2 and 4 a
 * domain user may be listed twice. */
int QELOUserEnum(PSLIBSZLIST *ppList, int fType) SLIB_NOEXCEPT;
/* Appends, once each, the domain users named in the shares' write lists,
 * directly or through a group ("@..."; a group holding "\domain users"
 * names every domain user and ends the walk). The number appended, or -1
 * (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, ERR_END_OF_DATA
 * not reached, the list's or the group's code). */
int QELOUserPushDUserUsed(PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
/* The number of users of the kinds in fType (bit 1, 2 or both), or -1. */
int QELOUserTotalNum(int fType) SLIB_NOEXCEPT;
/* How many more accounts may be made: "maxaccounts" of
 * "/etc.defaults/qeloinfo.conf" less the local and domain users, never
 * below 0; 0 when the key is absent or empty. -1 on failure. */
int QELOUserGetFreeAccountNum(void) SLIB_NOEXCEPT;
/* A new list of the local users (the listing rule of QELOUserEnum) in the
 * order of their upper-cased names into *ppHead (NULL when there is none).
 * The number of nodes; -1 with *ppHead NULL (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY, ERR_ENUM_FAILED, ...). */
int QELOLocalUserInfoEnum(PQELOLOCALUSERINFO *ppHead) SLIB_NOEXCEPT;
/* Releases the list and sets *ppHead to NULL; NULL allowed for both. */
void QELOLocalUserInfoFree(PQELOLOCALUSERINFO *ppHead) SLIB_NOEXCEPT;
/* Restores, for each of the n users, the crypt text into its shadow line
 * and the LM and NT texts into its Samba line, as given (nothing is crypted
 * or hashed), then writes the account files. Entries with a NULL record,
 * name or text are passed over, as are users without such a line. Texts
 * holding a line break or ':' are refused before any change
 * (ERR_BAD_PARAMETER). 0 when the batch ran through, changed a user and
 * was written; -1 otherwise (a stopped batch leaves the store stale, so the
 * account files stay the truth). Signals the system daemon (47) on every
 * path. */
int QELOUserSetPasswd(PQELOUSER const *rgpUser, const char *const *rgszCrypt,
                      const char *const *rgszLM, const char *const *rgszNT, int n) SLIB_NOEXCEPT;

#define QELO_SCEMD_PID_FILE "/var/run/scemd.pid"
#define QELO_SCEMD_SIGNAL 47 /* accounts changed */

/* Sends iSignal to the system daemon named by "/var/run/scemd.pid". 0 also
 * when there is no such file or it names no pid above 1 (nothing is sent);
 * -1 when the send failed. */
int QELOScemdNotify(int iSignal) SLIB_NOEXCEPT;

/* ---- creating, updating and renaming users ----
 * A user's name is also held by group member lists, the shares' user lists,
 * the FTP chroot list, its home folder "/var/services/homes/<name>", the
 * rsync accounts of the network-backup service, the group "smmsp" and, for
 * "guest", the Apple file service's guest module. These calls keep them in
 * step, holding lock_pw, lock_gr and lock_smb exclusive (5 seconds), and
 * signal the download scheduler (SIGUSR1, when "support_download" of
 * "/etc.defaults/qeloinfo.conf" is yes) and the system daemon (47).
 * Records are used in place: a gid of -1 becomes 100, a uid of -1 the
 * allocated (create) or stored (update) id, and the NULL texts that
 * QELOUserDBSet defaults stay set. */

/* Creates the user pUser describes (szOldName NULL), or updates the user
 * szOldName (any case) with pUser, whose szName may be a new name. 0; -1
 * with ERR_BAD_PARAMETER (pUser NULL: nothing done, no signal),
 * ERR_LOCK_FAILED, ERR_OPEN_FAILED, ERR_USER_EXISTS, ERR_NO_SUCH_USER or the
 * failing step's code. */
int QELOUserSet(const char *szOldName, PQELOUSER pUser) SLIB_NOEXCEPT;
/* The batch: n users, rgszOldName[i] NULL to create rgpUser[i]. A failing
 * user (also a NULL record) is logged and the others go on. 0 when at least
 * one user was written, the account files were dumped and the FTP chroot
 * list followed (other follow-up failures are only logged); 0 for n = 0;
 * -1 otherwise. Signals the system daemon on every path. */
int UserSetInternal(const char *const *rgszOldName, PQELOUSER const *rgpUser, int n) SLIB_NOEXCEPT;
/* Carries renames (upper-cased old name -> new name) into the members of
 * every stored group but "users" and "smmsp", and dumps the group files when one
 * changed. 0; -1 with ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED
 * or the failing step's code (logged). The caller holds lock_gr. */
int QELOUserModifyGroup(const SLIBSZHASH *pMap) SLIB_NOEXCEPT;
/* Carries renames into the invalid-user, write and read lists of every
 * share and regenerates the share settings file when there is a share. 0;
 * -1 with ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED or the
 * failing step's code (logged). The caller holds lock_smb. */
int QELOUserModifySmbConf(const SLIBSZHASH *pMap) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

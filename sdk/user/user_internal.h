/* Helpers shared by the files of the user module. */
#ifndef SDK_USER_USER_INTERNAL_H
#define SDK_USER_USER_INTERNAL_H

#include "qelo/user.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/lock_hold.h"
#include "user_renames.h"
#include "store/tree_cache.h"
#include "slib/err.h"
#include "qeloi/writer_files.h"

/* The last steps of the store's build and dump, and the crypt wrapper. */
SLIB_BEGIN_DECLS
/* Stamps every tree with its file's modification time and seals the store.
 * 0 / -1. */
int UserDbConfSyncTimeSet(PQELOUSERDB pDb) SLIB_NOEXCEPT;
/* Moves the dump's temporary files over the account files (those that
 * exist). 0; -1 with ERR_RENAME_FAILED at the first failure. */
int USERIRenameTmpFiles(void) SLIB_NOEXCEPT;
/* Removes the dump's temporary files that are left. 0; -1 with
 * ERR_REMOVE_FAILED when any removal failed (the others are tried). */
int USERIRemoveTmpFiles(void) SLIB_NOEXCEPT;
/* crypt of szPassword with an MD5 salt: a random one for an empty
 * szSaltSource, the salt of an MD5 crypt text, else "$1$" and szSaltSource
 * (31 characters at most). The C library's static result, valid until the
 * next crypt; NULL with ERR_BAD_PARAMETER or ERR_SYSTEM (no randomness, or
 * crypt gave no MD5 text). */
const char *SzSDKIWrapMD5Encrypt(const char *szPassword, const char *szSaltSource) SLIB_NOEXCEPT;
/* The salt character of n: |n| mod 64 over "0-9A-Za-z./". */
char UserSaltChar(int n) SLIB_NOEXCEPT;

/* The steps of QELOUserSet. The caller holds lock_pw, lock_gr and lock_smb
 * exclusive. */
/* Stores a new user; a gid of -1 becomes 100, a uid of -1 a free id, which
 * then becomes "#CURRENT_UID" (a failure of that is logged; the user stays
 * stored). 0 stored; -1 (logged) with ERR_USER_EXISTS, ERR_USER_RECORD or
 * the failing step's code, nothing stored. */
int UserSetNew(PQELOUSERDB pDb, PQELOUSER pUser) SLIB_NOEXCEPT;
/* Stores the user szOldName (any case) as pUser, its home directory always
 * "/var/services/homes/<new name>". Once the user is stored, the
 * upper-cased old name -> new name goes into *ppMap (which may move), for
 * every update: the map tells the same user twice in one batch. *pbPasswdKept is set to 1 when
 * pUser's password was the stored crypt text, else 0; szStoredName (kUserKeySize bytes) receives
 * the old name as stored. 0 stored; -1 (logged) with ERR_USER_EXISTS, ERR_NO_SUCH_USER,
 * ERR_USER_RECORD, ERR_BAD_RECORD (the same user twice in one batch) or the failing step's code. */
int UserSetUpdate(PQELOUSERDB pDb, const char *szOldName, PQELOUSER pUser, PSLIBSZHASH *ppMap,
                  int *pbPasswdKept, char *szStoredName) SLIB_NOEXCEPT;
/* Turns the guest module of "/usr/qelo/etc/afpd.conf" on ("uams_guest.so")
 * for an empty guest password, else off ("uams_noguest.so"), on its
 * "-uamlist" line. 0 (also without such a line); -1 (logged) with
 * ERR_BAD_PARAMETER, ERR_NO_SUCH_FILE or the failing step's code. */
int SDKISetGuestAfpd(const char *szPasswd) SLIB_NOEXCEPT;
/* Keeps the network-backup accounts ("root", "admin", "rsync") and the
 * group "smmsp" in step with a user created (szOldName NULL), renamed or
 * given a password. bPasswdKept: szPasswd is the stored crypt text, so the
 * account's stored secret is kept. 0 (also for other users); -1 (logged)
 * with ERR_BAD_PARAMETER or the failing step's code; nothing is written when
 * the secret can be neither made nor read. */
int NetBackupAuthUserSet(const char *szOldName, const char *szNewName, const char *szPasswd,
                         int bPasswdKept) SLIB_NOEXCEPT;
SLIB_END_DECLS

namespace qelo
{

constexpr char kUserDomainLine[] = "%s:x:-1:-1:::";
constexpr int kUserDefaultGid = 100; /* "users" */
constexpr char kUserDefaultShell[] = "/bin/csh";
constexpr char kUserUidIndexName[] = "_@UID__INDEX@_";
constexpr char kUserCurrentUidKey[] = "#CURRENT_UID"; /* stored without its NUL */
constexpr char kUserMiscComment[] =
        "# record user misc, format \"user_name:user_privilege:user_mail\"";
constexpr int kUserKeySize = 493; /* an upper-cased name and its NUL */
constexpr int kUserAdminPrivilege = 31;
constexpr int kUserDomainPrivilege = 3;

/* The store's trees in the cache's order: name (the marker), misc, shadow,
 * smb, uid. */
extern const CacheKind kUserCache;
enum : int { kUserTreeName, kUserTreeMisc, kUserTreeShadow, kUserTreeSmb, kUserTreeUid };
/* The trees QELOUserDBGet reads, as bits of that order. */
constexpr unsigned kUserGetTrees =
        1u << kUserTreeName | 1u << kUserTreeShadow | 1u << kUserTreeMisc;

/* The tree slots of a handle, as the cache engine takes them. */
struct UserCacheRef {
	explicit UserCacheRef(PQELOUSERDB db)
	    : slot{&db->pPWDName, &db->pPWDQeloser, &db->pPWDShadow, &db->pPWDSMB, &db->pPWDUID},
	      ref{slot, &db->iCacheState, &db->iCacheErr}
	{
	}
	UserCacheRef(const UserCacheRef &) = delete;
	UserCacheRef &operator=(const UserCacheRef &) = delete;

	PQELOBDB *slot[5];
	CacheRef ref;
};

/* The account files a dump replaces, in the order their temporaries
 * "<file>.tmp" are renamed into place (the dump's sequence is described at
 * QELOUserDBDump, user_db_dump.cpp). */
constexpr const char *kUserDumpFiles[] = {QELO_USER_SMBPASSWD, QELO_USER_SHADOW, QELO_USER_PASSWD,
                                          QELO_USER_MISC};
constexpr int kUserDumpFileCount = 4;
/* The dump's temporaries are a complete set once this exists. */
constexpr char kUserDumpMarker[] = QELOI_PASSWD_TMP_COMPLETE;

/* Which file stands at a name: a file replaced since, or changed in
 * place, is another. */
struct UserDumpFileId {
	bool present = false;
	uintmax_t ino = 0, size = 0;
	intmax_t sec = 0, nsec = 0;
	bool operator==(const UserDumpFileId &) const = default;
};
/* What the marker holds: for each file of kUserDumpFiles, the file the
 * dump was made from (absent: none) and its temporary. */
struct UserDumpMarker {
	UserDumpFileId from[kUserDumpFileCount], tmp[kUserDumpFileCount];
};
/* The marker's text: a line a file ("i" and its two ids, each "-" or
 * "ino size sec nsec"), then "end". */
std::string USERIDumpMarkerText(const UserDumpMarker &marker) noexcept;
/* Reads a marker's text: true only for the whole text as
 * USERIDumpMarkerText writes it, with a temporary for every file. */
bool USERIDumpMarkerParse(std::string_view text, UserDumpMarker *marker) noexcept;

/* Step 3 of the dump: makes the four sealed temporaries a complete set.
 * 0; -1 with ERR_WRITE_FAILED (no marker left). */
int USERIMarkTmpFilesComplete() noexcept;
/* Steps 4 and 5 of the dump: settles what a dump left, a complete set or
 * not. A complete set goes in place only over the files it was made from;
 * where another program changed one since, the set's change is carried
 * onto it line by line, or, when both changed a line or a line of the set
 * would share a name or an id with another, the set is dropped (logged,
 * every file it had put in place taken back). own: the set of the
 * caller's dump, in place or undone when
 * this returns. The caller holds the store's rebuild lock. 0 (also for a
 * cut-short set dropped); -1 with ERR_RENAME_FAILED (own: the files as
 * they were), ERR_WRITE_FAILED or ERR_REMOVE_FAILED (the marker then stays
 * for the next try). */
int USERISettleTmpFiles(bool own) noexcept;
/* A dump's change of one file, from the text it was made from to the text
 * it wrote, carried onto the text now in place: lines are told by their
 * account's name (other lines by their whole text); id_field is the field
 * of the account's id (-1: none). 0 with *merged; 1 when a line the dump
 * changed was changed otherwise since, or would share its name (in any
 * letter case) or its id with another line, its name in *conflict. */
int USERIMergeDump(std::string_view from, std::string_view dumped, std::string_view now,
                   int id_field, std::string *merged, std::string *conflict) noexcept;
/* USERISettleTmpFiles under the system tools' lock, taken without waiting,
 * and the rebuild lock, when a dump left a marker or a temporary; before
 * the account files are read. Without the tools' lock the set waits for a
 * later call: 0 while none of it is in place, else -1 with
 * ERR_LOCK_FAILED; with it, 0 / -1. */
int USERISettleTmpFilesLeft() noexcept;

/* The accounts a dump writes to passwd and to shadow. */
struct UserDumpNames {
	CacheWritten passwd, shadow;
};
/* Before a dump replaces the account files: every account of the passwd
 * file in place is in the dump's passwd, and in its shadow when the shadow
 * file in place has a line of it, unless it was removed or renamed through
 * db (CacheFileNames, CacheKept). 0; -1 (logged) with ERR_BAD_RECORD, or
 * the code of a file that cannot be read. */
int USERIDumpKeepsAccounts(PQELOUSERDB db, const UserDumpNames &written) noexcept;

/* Fills the five freshly created trees (cache order) from the account
 * files; stamps nothing. 0 / -1. */
int USERIBuildTrees(PQELOBDB *rgTrees) noexcept;

/* Upper-cases a name into key (kUserKeySize bytes). Its length, or -1 with
 * the code of the upper-casing (ERR_BUFFER_TOO_SMALL when it does not fit). */
int USERIUpperKey(const char *szName, char *szKey) noexcept;

/* Splits a line at every ':' keeping empty fields. The number of fields;
 * only the first max are stored. */
int USERISplit(std::string_view line, std::string_view *fields, int max) noexcept;

/* The first steps of unpacking a line into an entry block: checks the
 * arguments and splits the line into exactly count fields (the first not
 * empty). 0; -1 with ERR_BAD_PARAMETER, ERR_BAD_RECORD or ERR_USER_RECORD. */
int USERIUnpackSplit(const char *szLine, void *const *ppBuf, const uint32_t *pcbBuf,
                     std::string_view *fields, int count) noexcept;
/* Grows the entry block to need bytes and zeroes it whole. 0 / -1 (logged;
 * *ppBuf may then be NULL, the old block freed). */
int USERIUnpackGrow(void **ppBuf, uint32_t *pcbBuf, size_t need) noexcept;

/* true when the text holds a line feed or carriage return. */
bool USERIHasLineBreak(const char *sz) noexcept;

/* ---- the frame of the user operations ---- */

/* Takes lock_pw with request into hold, then opens the live store. The
 * store; NULL with ERR_LOCK_FAILED (nothing held) or ERR_OPEN_FAILED. */
PQELOUSERDB USERIOpenHeld(LockHold *hold, int request) noexcept;

/* Runs fn(db) on the live store, opened under a hold of lock_pw taken with
 * request (LOCK_SH or LOCK_EX and LOCK_NB), then closes the store and gives
 * back that hold only. fn's result; -1 with ERR_LOCK_FAILED (fn not run),
 * ERR_OPEN_FAILED, or ERR_UNLOCK_FAILED when the release failed, also after
 * fn succeeded. */
template <typename Fn>
int USERIWithStore(int request, Fn &&fn) noexcept
{
	LockHold hold;
	PQELOUSERDB db = USERIOpenHeld(&hold, request);
	int rc = db ? fn(db) : -1;
	if (db)
		QELOUserDBClose(db);
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

/* Runs fn(db) for a look-up that reads only the trees whose bits (1 <<
 * kUserTree*) are set in mask, under a shared hold of lock_pw taken at
 * once: on the process's view of those trees when they are current (the
 * other trees of db NULL), else on the checked open of the whole store,
 * which rebuilds it. fn's result; -1 with ERR_LOCK_FAILED (fn not run),
 * ERR_OPEN_FAILED, or ERR_UNLOCK_FAILED when the release failed. */
int USERIReadRun(unsigned mask, int (*fn)(void *ctx, PQELOUSERDB db), void *ctx) noexcept;

template <typename Fn>
int USERIRead(unsigned mask, Fn &&fn) noexcept
{
	using Callable = std::remove_reference_t<Fn>;
	return USERIReadRun(
	        mask, [](void *ctx, PQELOUSERDB db) { return (*static_cast<Callable *>(ctx))(db); },
	        &fn);
}

/* Sends QELO_SCEMD_SIGNAL to the system daemon after a call that may have
 * changed accounts, and gives back rc: a failed notice changes neither the
 * result nor, after a failure, its error record. */
int USERINotifyScemd(int rc) noexcept;

/* Walks the name tree in key order ('#' keys skipped), calling
 * fn(ctx, key, line) for each record; fn returns 0 to go on, -1 to fail.
 * 0 when the walk reached ERR_END_OF_DATA; -1 with fn's code or
 * ERR_ENUM_FAILED when a step failed otherwise. */
int USERIWalkNames(PQELOUSERDB db, int (*fn)(void *ctx, const char *key, const char *line),
                   void *ctx) noexcept;

/* The listing rule of the enumerations: (uid not 0, or the name "root" in
 * any case) and (a domain name, uid -1, or an id from 1024 up, 1025 only
 * with guest support); so uid 0 and the system accounts are never listed. */
bool USERIListed(std::string_view name, int uid) noexcept;

/* One call of UserSetInternal: the users and what became of each. */
struct UserSetBatch {
	const char *const *rgszOldName; /* as the caller spelt them */
	PQELOUSER const *rgpUser;
	int n;
	unsigned char *rgState;           /* kUserSet* bits per user */
	char (*rgszStored)[kUserKeySize]; /* a written update's old name as it was stored */
};
constexpr unsigned char kUserSetWritten = 0x1;    /* its records are in the store */
constexpr unsigned char kUserSetPasswdKept = 0x2; /* given its stored crypt text */

/* The follow-up steps of a batch, each over its written users in batch
 * order; failures are logged (user_set_follow_up.cpp). */
/* SIGUSR1 to the download scheduler when the appliance supports it. */
void USERISetSignalScheduler() noexcept;
/* The guest module and the network-backup accounts. */
void USERISetFollowAccounts(const UserSetBatch &batch) noexcept;
/* Home folders made for created users (one already there is left as it
 * is), while user homes are enabled. */
void USERISetFollowHomes(const UserSetBatch &batch) noexcept;

} // namespace qelo

#endif

/* Helpers shared by the files of the share module. */
#ifndef SDK_SHARE_SHARE_INTERNAL_H
#define SDK_SHARE_SHARE_INTERNAL_H

#include "qelo/share.h"

#include <cstdio>

#include "qelo/group.h"
#include "qelo/user.h"
#include "share_renames.h"
#include "internal/err_keep.h"
#include "internal/holder.h"
#include "store/tree_cache.h"
#include "slib/hash.h"
#include "slib/list.h"

/* The steps of the settings file's reader and writer. */
SLIB_BEGIN_DECLS
/* Stores one finished section: a share section from its keys, a reserved
 * section's lines as a list. 0; -1 (ERR_BAD_PARAMETER, ERR_BAD_RECORD for a
 * share section without keys, ERR_SHARE_SECTION_TYPE, the codes of
 * ShareAllocFromConf and QELOShareDBSet). */
int ShareDBSetOne(PQELOSHAREDB pDb, PSLIBSZLIST pList, PSLIBSZHASH pHash, const char *szSection,
                  int iSecType) SLIB_NOEXCEPT;
/* Empties the working list (reserved type) or hash (share type). */
void ShareDBSectionReset(PSLIBSZLIST pList, PSLIBSZHASH pHash, int iSecType) SLIB_NOEXCEPT;
/* A new record from a share section's keys, its lists cleaned against the
 * live user and group stores. NULL with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * the cleaning's code or those of QELOShareAlloc. */
PQELOSHARE ShareAllocFromConf(const char *szSection, PSLIBSZHASH pHash) SLIB_NOEXCEPT;
/* fType from the "guest ok" and "writeable" values: ("yes","yes") 2,
 * ("yes","no") 1, ("no","no") 4; any other pair, an absent value included,
 * is logged and gives 4 (no guest access). */
int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable) SLIB_NOEXCEPT;
/* The "guest ok" and "writeable" values of fType. 0; -1 with
 * ERR_BAD_PARAMETER or ERR_BAD_SHARE_TYPE (none of bits 1, 2, 4). */
int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk,
                        int cbWriteable) SLIB_NOEXCEPT;
/* Drops repeated entries (and empty ones) of a comma-separated list, in
 * place. 1 rewritten, 0 empty, -1 with ERR_BAD_PARAMETER or
 * ERR_OUT_OF_MEMORY. */
int RemoveSameUsers(char *szUserList) SLIB_NOEXCEPT;
SLIB_END_DECLS

namespace qelo
{

/* Sizes of the stored image: the appliance's record header. */
constexpr int kShareImageHeader = 44;      /* header of the record in the image */
constexpr int kShareImageLead = 4;         /* the leading 0 word */
constexpr int kShareKeySize = 492;         /* upper-cased name with its NUL */
constexpr int kShareSectionNameSize = 495; /* a section name read from the file */

/* Section types of the reader. */
enum : int {
	kSectionNone = 0,
	kSectionShare = 1,
	kSectionReserved = 2,
};

/* The store's one tree. */
extern const CacheKind kShareCache;

struct ShareCacheRef {
	explicit ShareCacheRef(PQELOSHAREDB db)
	    : slot{&db->pDb}, ref{slot, &db->iCacheState, &db->iCacheErr}
	{
	}
	ShareCacheRef(const ShareCacheRef &) = delete;
	ShareCacheRef &operator=(const ShareCacheRef &) = delete;

	PQELOBDB *slot[1];
	CacheRef ref;
};

/* The group and user stores that a share's lists are cleaned against,
 * opened together (users only when groups opened); closed, users first,
 * with the error record as it stood before the closes. */
struct ShareListStores {
	ShareListStores() : groups(QELOGroupDBOpen()), users(groups.p ? QELOUserDBOpen() : nullptr)
	{
	}
	~ShareListStores()
	{
		const ErrRecord kept;
		users.Reset();
		groups.Reset();
		kept.Restore();
	}
	ShareListStores(const ShareListStores &) = delete;
	ShareListStores &operator=(const ShareListStores &) = delete;

	bool Open() const { return users.p != nullptr; }

	GroupDbHolder groups;
	UserDbHolder users;
};

/* Upper-cases a share name into key (kShareKeySize bytes). Its length, or
 * -1 with the upper-casing's code (ERR_BUFFER_TOO_SMALL when too long). */
int SHAREIUpperKey(const char *szName, char *szKey) noexcept;

/* The texts of a description that the settings file already holds, and so
 * are taken as they stand: a comment may hold a double quote or a carriage
 * return, a path a carriage return or a trailing backslash. A caller may
 * give none of these, since the written line would be misread. */
constexpr unsigned kShareKeptComment = 1;
constexpr unsigned kShareKeptPath = 2;
constexpr unsigned kShareKeptAll = kShareKeptComment | kShareKeptPath;

/* QELOShareAlloc; fKept (kShareKept*) names the texts taken as they stand. */
PQELOSHARE SHAREIAlloc(const QELOSHARE *pDesc, unsigned fKept) noexcept;

/* The kShareKept* bits of the texts of pDesc that only the settings file
 * may give. */
unsigned SHAREIFileOnlyTexts(const QELOSHARE *pDesc) noexcept;

/* QELOShareDBSet; fFromConf as for SHAREIAlloc. */
int SHAREIStore(PQELOSHAREDB pDb, const char *szOldName, const QELOSHARE *pDesc,
                bool fFromConf) noexcept;

/* The stored share of key (with its NUL) into *ppShare. 0; -1 with
 * ERR_NOT_FOUND, a look-up code or the unpacking's. */
int SHAREIGet(PQELOBDB pTree, const char *szKey, PQELOSHARE *ppShare) noexcept;

/* Reads the open settings file into the tree behind pDb (not stamped). The
 * user and group stores are opened here, once. 0 / -1. */
int SHAREIBuildTree(FILE *fp, PQELOSHAREDB pDb) noexcept;

/* ShareAllocFromConf with the stores the caller has open. *pfMalformed
 * tells a section the record cannot be made of (no or a bad path, a bad
 * name) from a failure of the system (memory, a store, the cleaning). */
PQELOSHARE SHAREIAllocFromConf(const char *szSection, const SLIBSZHASH *pHash,
                               PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb,
                               bool *pfMalformed) noexcept;

/* ShareDBSetOne with the stores the caller has open (NULL: opened for the
 * section). *pfMalformed as above; a share whose name is stored already
 * (in other letter case) is malformed too. */
int SHAREISetOne(PQELOSHAREDB pDb, PSLIBSZLIST pList, const SLIBSZHASH *pHash,
                 const char *szSection, int iSecType, PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb,
                 bool *pfMalformed) noexcept;

/* The kind bit of a share name: QELO_SHARE_KIND_USB, _ESATA or _NORMAL. */
int SHAREIKindOf(const char *szName) noexcept;

} // namespace qelo

#endif

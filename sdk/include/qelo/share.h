/* qelo/share.h - share records, the share store and the share settings file.
 *
 * Shares are the sections of "/usr/qelo/etc/smb.conf". The share store
 * caches that file in one btree file "/tmp/.db.qeloshare.0966": one record
 * per share, keyed by the upper-cased name, whose value is the share's
 * stored image (below), and the reserved sections ("global", "home",
 * "printers") as list images under '#' and the upper-cased name. The store
 * is checked against the file's modification time, rebuilt whole when stale,
 * changed in the tree and dumped back (QELOShareDBDump), as the user and
 * group stores are. None of these functions takes a lock except
 * QELOShareEnum: callers hold lock_smb, shared to read, exclusive to change.
 *
 * Stored image of a share, the same on every host (32-bit little-endian
 * words, laid out for the appliance's 44-byte record header):
 *   0   0
 *   4   six string offsets (name, comment, path, invalid users, write
 *       list, read list), each counted from offset 4
 *   28  fType   32  bBrowseable   36  fFtpDisable
 *   40  length of the whole image
 *   44  cbSize, counted for the 44-byte header
 *   48  the strings, laid from the image's end downward in field order
 *       (the name ends at the last byte); an empty string takes no room
 *       and points at the last byte.
 */
#ifndef QELO_SHARE_H
#define QELO_SHARE_H

#include <stdint.h>
#include <stdio.h>

#include "qelo/bdb.h"
#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* fType: access for everybody. */
#define QELO_SHARE_READ_ONLY 1
#define QELO_SHARE_READ_WRITE 2
#define QELO_SHARE_NO_ACCESS 4

/* fFtpDisable bits. */
#define QELO_SHARE_FTP_DISABLE_LIST 1
#define QELO_SHARE_FTP_DISABLE_MODIFY 2
#define QELO_SHARE_FTP_DISABLE_DOWNLOAD 4

/* Kind bits for enumeration. */
#define QELO_SHARE_KIND_NORMAL 1
#define QELO_SHARE_KIND_USB 2
#define QELO_SHARE_KIND_ESATA 4

/* One heap block: this header, then the strings from the block's end
 * downward. Callers that only describe a share (QELOShareDBSet,
 * QELOShareAlloc) fill the first nine fields of a record of their own. */
typedef struct _tag_QELOSHARE_ {
	char *szName; /* section name */
	char *szComment;
	char *szPath;         /* begins with '/' */
	char *szInvalidUsers; /* "user,@group,..." denied access */
	char *szWriteList;    /* ... with write access */
	char *szReadList;     /* ... with read access only */
	int fType;            /* QELO_SHARE_READ_ONLY / _READ_WRITE / _NO_ACCESS */
	int bBrowseable;      /* 1 listed, 0 hidden */
	int fFtpDisable;      /* QELO_SHARE_FTP_DISABLE_* */
	int cbAlloc;          /* capacity of the block */
	int cbSize;           /* header and strings when the record was made */
} QELOSHARE, *PQELOSHARE;

/* The tree; the fields after it are the store's own. */
typedef struct _tag_QELOSHAREDB_ {
	PQELOBDB pDb;
	int iCacheState; /* private */
	int iCacheErr;   /* private: code of the failure that made the handle unusable */
} QELOSHAREDB, *PQELOSHAREDB;

/* The callback record of a walk: begin and end both given or both NULL,
 * match required. begin: 0 to go on; match: 0 to take the share. */
typedef struct _tag_QELOSHARE_ENUM_CB_ {
	int (*pfnBegin)(struct _tag_QELOSHARE_ENUM_CB_ *pCb);
	int (*pfnMatch)(struct _tag_QELOSHARE_ENUM_CB_ *pCb, PQELOSHARE pShare, void *pUserData);
	void (*pfnEnd)(struct _tag_QELOSHARE_ENUM_CB_ *pCb);
} QELOSHARE_ENUM_CB, *PQELOSHARE_ENUM_CB;

#define QELO_SHARE_CONF "/usr/qelo/etc/smb.conf"
#define QELO_SHARE_CONF_TMP "/usr/qelo/etc/smb.conf.tmp"
#define QELO_SHARE_DB_FILE "/tmp/.db.qeloshare.0966"
#define QELO_SHARE_DB_TMP_FILE "/tmp/.db.qeloshare.tmp"

/* ---- records ---- */

/* A new record from a description: name (share-name rule) and path
 * (beginning with '/', not ending in a backslash) required, the three
 * numbers not negative; no line feed or carriage return in any text, no
 * double quote in the comment. NULL with ERR_BAD_PARAMETER,
 * ERR_BAD_SHARE_NAME, ERR_BAD_PATH or ERR_OUT_OF_MEMORY. */
PQELOSHARE QELOShareAlloc(const QELOSHARE *pDesc) SLIB_NOEXCEPT;
/* Releases a record; NULL allowed. */
void QELOShareFree(PQELOSHARE pShare) SLIB_NOEXCEPT;
/* The stored image of a record (a heap block the caller frees with free;
 * its length is the word at offset 40). NULL with ERR_BAD_PARAMETER,
 * ERR_BAD_RECORD or ERR_OUT_OF_MEMORY. */
void *QELOShareDBPack(const QELOSHARE *pShare) SLIB_NOEXCEPT;
/* Refills *ppShare (created when NULL, grown when small) from an image of
 * cbImage bytes, checked whole first. 0; -1 with ERR_BAD_PARAMETER,
 * ERR_BAD_RECORD or ERR_OUT_OF_MEMORY. */
int QELOShareDBUnPack(const void *pImage, uint32_t cbImage, PQELOSHARE *ppShare) SLIB_NOEXCEPT;
/* 1 when the name is a valid share name: 1 to 32 code points of ASCII
 * letters, digits, '.', '-', '_', blanks and non-ASCII characters; no
 * leading '-' or blank, no trailing blank; not a reserved section's name
 * (QELOShareSectionTypeGet). Else 0. */
int QELOShareIsValidName(const char *szName) SLIB_NOEXCEPT;

/* ---- the store ---- */

/* Opens the tree at szPath into *ppDb (an old handle there is closed and
 * replaced); when it is missing it is made afresh and built from smb.conf.
 * 1 built, 0 opened; -1 (*ppDb untouched). */
int QELOShareDBOpenFile(PQELOSHAREDB *ppDb, const char *szPath) SLIB_NOEXCEPT;
/* The live store, checked when it was opened rather than built; NULL when
 * it cannot be opened, or when its check fails (a store that is stale or
 * damaged and cannot be rebuilt is never read), with the failing step's
 * code. */
PQELOSHAREDB QELOShareDBOpen(void) SLIB_NOEXCEPT;
/* Closes the tree and frees the handle; NULL records ERR_BAD_PARAMETER. */
void QELOShareDBClose(PQELOSHAREDB pDb) SLIB_NOEXCEPT;
/* Brings the live store behind *ppDb up to date: 0 current, 1 rebuilt or
 * reopened (*ppDb then holds the new tree), -1. */
int QELOShareDBCheckAndRebuild(PQELOSHAREDB *ppDb) SLIB_NOEXCEPT;
/* Stores a share: new (szOldName NULL; ERR_SHARE_EXISTS when stored) or
 * replacing szOldName (a rename onto another stored share is
 * ERR_SHARE_EXISTS). The record is made before anything changes. A double
 * quote or carriage return in the comment, or a carriage return or trailing
 * backslash in the path, is allowed only when the stored share szOldName
 * holds that very text (read from the settings file). 0; -1 with the
 * codes of QELOShareAlloc, ERR_SHARE_EXISTS, ERR_BAD_RECORD (a store that is
 * not current) or a store code. */
int QELOShareDBSet(PQELOSHAREDB pDb, const char *szOldName, const QELOSHARE *pDesc) SLIB_NOEXCEPT;
/* Deletes a share. 0; -1 with ERR_NOT_FOUND or a store code. */
int QELOShareDBDelete(PQELOSHAREDB pDb, const char *szName) SLIB_NOEXCEPT;
/* 1 when the upper-cased key (cbKey bytes without NUL) is stored, copying
 * the stored name into szBuf when given; else 0 (ERR_NO_SUCH_SHARE,
 * ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL). */
int QELOShareDBCheckExists(PQELOSHAREDB pDb, const char *szKey, int cbKey, char *szBuf,
                           int cbBuf) SLIB_NOEXCEPT;
/* The next share from where the tree's cursor stands (reserved sections and
 * bookkeeping records skipped) into *ppShare. 0; -1 with ERR_END_OF_DATA at
 * the end, or another code. */
int QELOShareDBCursorGet(PQELOSHAREDB pDb, PQELOSHARE *ppShare) SLIB_NOEXCEPT;
/* Appends to *ppList the names of the shares that pCb->pfnMatch takes
 * (pUserData passed on); pReserved is not read. The number appended; -1
 * with ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or the cursor's code (a walk
 * that ends otherwise than at the end of the tree is a failure). */
int QELOShareDBEnumInternal(PQELOSHAREDB pDb, PSLIBSZLIST *ppList, PQELOSHARE_ENUM_CB pCb,
                            void *pReserved, void *pUserData) SLIB_NOEXCEPT;
/* 0 when the share is of one of the kinds (QELO_SHARE_KIND_* bits, 1 to 7),
 * else -1 (ERR_BAD_PARAMETER for NULL or bits outside 1 to 7). */
int QELOShareDBEnumTypeMatched(const QELOSHARE *pShare, int fKind) SLIB_NOEXCEPT;
/* Appends the names of the live store's shares of the kinds to *ppList, in
 * key order, under lock_smb shared. The number appended; -1 with
 * ERR_LOCK_FAILED, ERR_OPEN_FAILED or a code of QELOShareDBEnumInternal. */
int QELOShareEnum(PSLIBSZLIST *ppList, int fKind) SLIB_NOEXCEPT;
/* 1 for a reserved section name ("global", "home", "printers", without
 * case), 0 for a share section, -1 (ERR_BAD_PARAMETER) for NULL. */
int QELOShareSectionTypeGet(const char *szSection) SLIB_NOEXCEPT;
/* The name of a section header line: the text after the first '[' (the
 * whole line without one), cut to fit, ended at its last ']'. 0; -1 with
 * ERR_BAD_PARAMETER. */
int QELOShareParseSectionName(const char *szLine, char *szBuf, int cbBuf) SLIB_NOEXCEPT;

/* ---- the settings file ---- */

/* Reads the open smb.conf stream into a freshly created tree (malformed
 * sections skipped, each logged) and stamps it with the stream's
 * modification time. 0; -1 when the tree, a store or a list cannot be
 * made complete (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, a store code). */
int QELOShareDBBuild(FILE *fp, PQELOSHAREDB pDb) SLIB_NOEXCEPT;
/* Rewrites smb.conf from the store (reserved sections, then shares in key
 * order) through a temporary sibling, then stamps the store; on failure
 * smb.conf stays as it was. 0; -1 with ERR_BAD_PARAMETER, ERR_BAD_RECORD,
 * ERR_BAD_SHARE_TYPE, ERR_OPEN_FAILED, ERR_WRITE_FAILED, ERR_NO_SPACE,
 * ERR_RENAME_FAILED or a store code. */
int QELOShareDBDump(PQELOSHAREDB pDb) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

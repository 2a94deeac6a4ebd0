/* qelo/bdb.h - the record store: keyed btree files, and lists stored in them.
 *
 * A handle wraps one btree file of the 1.85 database interface and a cursor
 * mode. Keys and data are byte strings of 1 to 2^32-1 bytes, ordered byte by
 * byte. Keys that begin with '#' are bookkeeping records: storing one first
 * deletes every record under it, so each holds exactly one record, also in a
 * tree that allows duplicates.
 *
 * Results come back in growable buffers: the caller passes the address of a
 * buffer pointer (NULL or a heap block) and of a byte count that holds the
 * block's capacity on entry and the length copied on return. The caller keeps
 * passing the same pair, the block grows when an item is longer, and the
 * caller frees it with QELOBDbBufFree.
 *
 * Stored layouts are the same on every host: the bookkeeping values are
 * 32-bit little-endian words, time stamps their low 32 bits; a list image
 * (below) is made of 32-bit little-endian words.
 *
 * Tree files are caches under shared folders: a file that is a link, is not
 * a regular file, belongs to another user or is writable by others is never
 * opened; with O_CREAT it is removed and created afresh, as is a file that is
 * no btree at all (left cut short by a crash).
 */
#ifndef QELO_BDB_H
#define QELO_BDB_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

struct __db; /* the btree handle of the database library */

/* Cursor modes: the step a QELOBDbCursorGet takes. */
enum {
	BDB_CURSOR_SET = 1,   /* at the key in the key buffer, or the next greater */
	BDB_CURSOR_FIRST = 2, /* the first record */
	BDB_CURSOR_LAST = 3,  /* the last record */
	BDB_CURSOR_NEXT = 4,  /* after the cursor (the first right after open) */
	BDB_CURSOR_PREV = 5,  /* before the cursor */
};

typedef struct _tag_QELOBDB_ {
	struct __db *pBtree;
	int iCursorType; /* one of BDB_CURSOR_*; any other value steps as NEXT */
} QELOBDB, *PQELOBDB;

/* Bookkeeping keys; the lengths stored are the ones given. */
#define QELOBDB_KEY_SYNC_TIME "#QELO@SYNC@TIME"     /* 15 bytes, no zero byte */
#define QELOBDB_KEY_DEPRECATED "#QELO@DEPRECATED"   /* 17 bytes, with its zero byte */
#define QELOBDB_KEY_EXPIRE_TIME "#QELO@EXPIRE@TIME" /* 17 bytes, no zero byte */

/* Domain entries older than this many seconds are reloaded. */
#define QELOBDB_DOMAIN_EXPIRE_SECONDS 300

/* ---- handles ---- */

/* Opens (with O_CREAT in fOpenFlags: creates) the btree at szPath, allowing
 * duplicate keys when fDup is 1; mode selects the permission bits of a file
 * created; as root an existing file loses the bits mode lacks, never gains
 * any. NULL on failure with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_INVALID_ARGUMENT, ERR_PERMISSION_DENIED
 * (also for a file that is not trusted, see above), ERR_NO_SPACE,
 * ERR_NO_SUCH_FILE or ERR_OPEN_FAILED. The handle's cursor mode is NEXT. */
PQELOBDB QELOBDbOpenMode(const char *szPath, int fOpenFlags, int fDup, mode_t mode) SLIB_NOEXCEPT;
/* QELOBDbOpenMode with mode 0644: readable by all, writable by the owner.
 * Trees that hold password hashes use QELOBDbOpenMode with 0600. */
PQELOBDB QELOBDbOpen(const char *szPath, int fOpenFlags, int fDup) SLIB_NOEXCEPT;
/* Closes the btree, which writes it out, and frees the handle in every case.
 * 0; -1 with ERR_BAD_PARAMETER for NULL, or when writing the tree failed
 * (ERR_IO, ERR_INTERRUPTED, ERR_NO_SPACE, ERR_READ_ONLY_FS, ERR_WRITE_FAILED). */
int QELOBDbClose(PQELOBDB pDb) SLIB_NOEXCEPT;

/* ---- records ---- */

/* Copies the data of key into the buffer pair. 0; -1 with ERR_BAD_PARAMETER,
 * ERR_NOT_FOUND, ERR_IO, ERR_INTERRUPTED, ERR_DB_GET_FAILED or ERR_OUT_OF_MEMORY
 * (then *ppData is NULL and the old block freed). In a duplicate tree the
 * record is the btree's choice among the key's records. */
int QELOBDbGet(PQELOBDB pDb, const void *pKey, uint32_t cbKey, void **ppData,
               uint32_t *pcbData) SLIB_NOEXCEPT;
/* Stores a record: replaces the key's record, or adds one in a duplicate tree.
 * 0; -1 with ERR_BAD_PARAMETER, ERR_IO, ERR_INTERRUPTED, ERR_NO_SPACE,
 * ERR_DB_PUT_FAILED, or the code of the delete that precedes a '#' key. */
int QELOBDbSet(PQELOBDB pDb, const void *pKey, uint32_t cbKey, const void *pData,
               uint32_t cbData) SLIB_NOEXCEPT;
/* Deletes every record of key. 0; -1 with ERR_BAD_PARAMETER, ERR_NOT_FOUND,
 * ERR_IO, ERR_INTERRUPTED, ERR_NO_SPACE or ERR_DB_DEL_FAILED. */
int QELOBDbDelete(PQELOBDB pDb, const void *pKey, uint32_t cbKey) SLIB_NOEXCEPT;

/* ---- cursor ----
 * A walk: set FIRST (or LAST), step once, set NEXT (or PREV), step until
 * ERR_END_OF_DATA. The mode stays in the handle. */

/* 0; -1 with ERR_BAD_PARAMETER for NULL or a mode outside 1 to 5. */
int QELOBDbCursorSetType(PQELOBDB pDb, int iType) SLIB_NOEXCEPT;
/* Steps the cursor and copies the record's key and data into the two buffer
 * pairs; in mode SET the key buffer holds the key to find on entry. With
 * fSkipReserved 1, keys beginning with '#' are stepped over: FIRST then turns
 * into NEXT, LAST into PREV and SET into NEXT. 0; -1 with ERR_END_OF_DATA at
 * the end, ERR_BAD_PARAMETER, ERR_IO, ERR_INTERRUPTED, ERR_DB_GET_FAILED or
 * ERR_OUT_OF_MEMORY. */
int QELOBDbCursorGet(PQELOBDB pDb, int fSkipReserved, void **ppKey, uint32_t *pcbKey, void **ppData,
                     uint32_t *pcbData) SLIB_NOEXCEPT;

/* ---- buffers ---- */

/* Frees a buffer filled by the functions of this module; NULL is ignored. */
void QELOBDbBufFree(void *pBuf) SLIB_NOEXCEPT;
/* Makes *ppData hold at least cbNeed bytes. A NULL *ppData gets a new block,
 * zero-filled, of cbNeed bytes; a block of *pcbAlloc bytes is reallocated when
 * cbNeed is larger (the added bytes are not cleared); *pcbAlloc becomes the new
 * capacity. 0; -1 with ERR_BAD_PARAMETER (cbNeed 0, pcbAlloc NULL, a block with
 * capacity 0: the block is left untouched) or ERR_OUT_OF_MEMORY (the old block
 * is freed and *ppData set to NULL). */
int QELOCheckAndRealloc(void **ppData, uint32_t *pcbAlloc, uint32_t cbNeed) SLIB_NOEXCEPT;

/* ---- bookkeeping records ---- */

/* The modification time of the text file the tree was built from. */
int QELOBDbConfSyncTimeSet(PQELOBDB pDb, time_t tSync) SLIB_NOEXCEPT;
/* *ppData must be NULL: it gets a new 4-byte block holding the stored time
 * as a host-order 32-bit integer; the caller frees it with QELOBDbBufFree.
 * 0; -1 (ERR_NOT_FOUND when unset, ERR_BAD_RECORD when not 4 bytes long). */
int QELOBDbConfSyncTimeGet(PQELOBDB pDb, void **ppData) SLIB_NOEXCEPT;
/* 1 when tModified (its low 32 bits) differs from the sync time, 0 when it
 * equals it, -1 on failure (a missing sync time is one). */
int QELOBDbIsNeedToRebuild(PQELOBDB pDb, time_t tModified) SLIB_NOEXCEPT;
/* The superseded mark: 1 once a rebuild has replaced this file, 0 at creation. */
int QELOBDbDeprecatedSet(PQELOBDB pDb, int fDeprecated) SLIB_NOEXCEPT;
/* The stored mark; -1 on failure (ERR_NOT_FOUND when unset). */
int QELOBDbDeprecatedGet(PQELOBDB pDb) SLIB_NOEXCEPT;
/* Stamps the current time as the time domain entries were loaded. */
int QELOBDbDomainExpireTimeSet(PQELOBDB pDb) SLIB_NOEXCEPT;
/* As QELOBDbConfSyncTimeGet, for the domain expire time. */
int QELOBDbDomainExpireTimeGet(PQELOBDB pDb, void **ppData) SLIB_NOEXCEPT;
/* 1 when the domain entries must be reloaded: the stamp is missing, or more
 * than QELOBDB_DOMAIN_EXPIRE_SECONDS old as an unsigned 32-bit difference (a
 * stamp in the future counts as old); 0 otherwise and on other failures. */
int QELOBDbDomainIsNeedToRebuild(PQELOBDB pDb) SLIB_NOEXCEPT;

/* ---- list store ----
 * A list is stored as one record under '#', the section name upper-cased in
 * ASCII and a zero byte. The image is the list block with 32-bit
 * little-endian words: size (also the record's length), count, free bytes,
 * sort type, offset of the string low mark, offset of the empty marker
 * (size - 1), then one offset per item; the strings keep their distance from
 * the block's end, whose last byte is 0. */

/* 0; -1 with ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or a code of QELOBDbSet. */
int QELOListDBSet(PQELOBDB pDb, const char *szSection, PSLIBSZLIST pList) SLIB_NOEXCEPT;
/* The image of pList, whose size cbSize must be; a heap block of cbSize bytes
 * the caller frees. NULL with ERR_BAD_PARAMETER or ERR_OUT_OF_MEMORY. */
void *QELOListDBPack(PSLIBSZLIST pList, int cbSize) SLIB_NOEXCEPT;
/* A new list rebuilt from an image of cbSize bytes, freed with SLIBSzListFree:
 * a block of cbSize bytes, larger when the host's wider words do not fit in
 * the image's free bytes. The image is checked whole first (sizes, counts,
 * offsets, free bytes, sort type, the final 0); NULL with ERR_BAD_RECORD for
 * a damaged one, ERR_BAD_PARAMETER or ERR_OUT_OF_MEMORY. */
PSLIBSZLIST QELOListDBUnpack(const void *pImage, int cbSize) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

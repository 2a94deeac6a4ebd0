/* Helpers shared by the files of the record store. */
#ifndef SDK_BDB_BDB_INTERNAL_H
#define SDK_BDB_BDB_INTERNAL_H

#include "qelo/bdb.h"

#include <cstdint>
#include <db_185.h>
#include <sys/stat.h>

#include "toolkit/byte_order.h"

/* Item helpers of the store's functions; no caller outside the module. */
SLIB_BEGIN_DECLS
/* Points pItem at cb bytes of pData. 0; -1 with ERR_BAD_PARAMETER for NULL. */
int QELOBDbDBTSet(DBT *pItem, const void *pData, size_t cb) SLIB_NOEXCEPT;
/* Copies the item's bytes into the buffer pair and sets the count to their
 * length. 0; -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
int QELOBDbDBTCopyOut(const DBT *pItem, void **ppBuf, uint32_t *pcbBuf) SLIB_NOEXCEPT;
SLIB_END_DECLS

namespace qelo
{

/* The btree call whose failure is being reported: each maps error numbers to
 * codes of its own. */
enum class BdbCall { Open, Get, Put, Del, Close };

/* The code a failed call records for errno err; 0 when it records none. */
int BDBIErrCode(BdbCall call, int err) noexcept;

/* A tree file is trusted when it is a regular file with one name, owned by
 * root or by this process's user, and not writable by group or others. */
bool BDBIFileTrusted(const struct stat &st) noexcept;

/* Stores a bookkeeping value as its 4-byte little-endian image. */
int BDBIValueSet(PQELOBDB pDb, const char *szKey, uint32_t cbKey, uint32_t value) noexcept;
/* Reads a bookkeeping value. 0; -1 with the code of the look-up, or
 * ERR_BAD_RECORD when the stored value is not 4 bytes long. */
int BDBIValueGet(PQELOBDB pDb, const char *szKey, uint32_t cbKey, uint32_t *pValue) noexcept;
/* As BDBIValueGet, handing the value to the caller in a new 4-byte block
 * (*ppData must be NULL). */
int BDBIValueGetBlock(PQELOBDB pDb, const char *szKey, uint32_t cbKey, void **ppData) noexcept;

/* The stored list image: six 32-bit little-endian header words, then one
 * word per item; offsets count from the image's start. */
constexpr uint32_t kImageWord = 4;
constexpr uint32_t kImageHeader = 6 * kImageWord;
enum ImageField : uint32_t { kImgSize, kImgCount, kImgFree, kImgSort, kImgLow, kImgEmpty };

} // namespace qelo

#endif

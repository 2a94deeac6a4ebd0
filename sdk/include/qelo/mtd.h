/* qelo/mtd.h - the appliance's flash: MTD partitions and the FIS directory.
 *
 * The partitions are MTD character devices ("/dev/mtd0" to "/dev/mtd7"); one
 * of them holds the boot loader's FIS directory that describes them all.
 * Every operation opens the device it is given, issues its requests, closes
 * the device and returns: no state survives between calls and no lock is
 * taken. A failure is written to syslog at LOG_ERR and returned as -1 (0 for
 * QELOMTDIsMSys); nothing is recorded in the error record.
 *
 * On flash a FIS entry is 256 bytes and the update record 28 bytes, all
 * words 32-bit little-endian; they are read and written byte by byte, so the
 * records below are in-memory copies in the host's layout. A name may fill
 * its 16 bytes without a terminating NUL: compare, copy and print it with a
 * bound of 16.
 */
#ifndef QELO_MTD_H
#define QELO_MTD_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define QELO_FIS_ENTRY_SIZE 256 /* bytes of an entry on flash */
#define QELO_FIS_NAME_SIZE 16

/* One entry of the FIS directory. A first name byte 0xFF (erased flash) ends
 * the directory on flash. The system interprets name, flash_base, size and
 * data_length; the rest is carried as read. */
typedef struct {
	char name[QELO_FIS_NAME_SIZE]; /* NUL-padded; may lack a NUL */
	uint32_t flash_base;           /* address in the flash's address space */
	uint32_t mem_base;
	uint32_t size; /* bytes, whole erase blocks */
	uint32_t entry_point;
	uint32_t data_length; /* bytes of image data at the partition's start */
	unsigned char padding[212];
	uint32_t desc_cksum;
	uint32_t file_cksum;
} QELOFISENTRY;

/* The record that rewrites one FIS entry (MEMMODIFYFISENTRY). Only the first
 * 15 bytes of name are sent; byte 15 on flash is always 0. */
typedef struct {
	char name[QELO_FIS_NAME_SIZE];
	uint32_t flash_base;
	uint32_t size;
	uint32_t data_length;
} QELOFISUPDATE;

/* Erases the whole partition to 0xFF (MEMERASE over {0, size}); a locked
 * partition fails. 0 or -1. */
int QELOMTDErasePartition(const char *szDev) SLIB_NOEXCEPT;

/* Clears all cbBuf bytes of pBuf (at least 32), then fills the first 32 with
 * the device's struct mtd_info_user (MEMGETINFO). 0 or -1. */
int QELOMTDGetDeviceInfo(const char *szDev, void *pBuf, int cbBuf) SLIB_NOEXCEPT;

/* Reads the FIS directory at the start of szDev up to the first entry whose
 * name begins with 0xFF. With pEntries NULL and cbEntries 0 it only counts;
 * with an array of cbEntries bytes (256 times n takes n entries) it copies.
 * Returns the number of entries and stores 256 times it in *pcbOut, or -1:
 * a short read before the end entry, entries that do not fit ("not enough
 * memory"), a NULL array with a size, a size below 1 with an array. After a
 * failure *pcbOut is unchanged and entries already copied stay. */
int QELOMTDGetPartitionInfo(const char *szDev, QELOFISENTRY *pEntries, int cbEntries,
                            int *pcbOut) SLIB_NOEXCEPT;

/* 1 when the kernel says the flash is a whole-flash (MSys) device; 0 in every
 * other case, a kernel without the call included. */
int QELOMTDIsMSys(void) SLIB_NOEXCEPT;

/* Locks the whole partition when fLock is exactly 1, else unlocks it. */
int QELOMTDILock(const char *szDev, int fLock) SLIB_NOEXCEPT;
int QELOMTDLockPartition(const char *szDev) SLIB_NOEXCEPT;
int QELOMTDUnlockPartition(const char *szDev) SLIB_NOEXCEPT;

/* Sends pUpdate to the FIS partition szDev: the entry of that name then holds
 * the given start, size and data length. 0 or -1. */
int QELOMTDModifyFISEntry(const char *szDev, const QELOFISUPDATE *pUpdate) SLIB_NOEXCEPT;

/* Moves the partition szDev to span [start, start + size). 0 or -1. */
int QELOMTDModifyPartitionSize(const char *szDev, uint32_t start, uint32_t size) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

/* updt/flash.h - the flash procedures: the patch table and its re-lay, the
 * update of a FIS-directory flash with backup, verify and rollback, and the
 * update of a whole-flash device.
 *
 * The patch table has one row per managed partition: where it lies, how
 * much data goes into it and whether it is rewritten. Sizes are reckoned in
 * erase blocks of gEraseBlockSize bytes. The working tables are copied from
 * the normal set (8 rows, FIS device "/dev/mtd7") or the single-disk set
 * (6 rows, "/dev/mtd5") at start-up; the row after the last one is always
 * empty (part NULL). Partition names compare without regard to case and
 * within 16 bytes, since a name read from flash may lack its NUL.
 *
 * Shell commands carry every outside value (working directory, volume,
 * names read from flash) quoted for the shell; a command longer than its
 * 256-byte buffer is a failure and is never run.
 */
#ifndef UPDATER_UPDT_FLASH_H
#define UPDATER_UPDT_FLASH_H

#include <stdint.h>

#include "qelo/mtd.h"
#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct {
	const char *part; /* partition name, as in the FIS directory */
	const char *file; /* its image file in the patch directory */
	uint32_t start;   /* flash address */
	uint32_t datalen; /* bytes to write: the image's size, or the present data length */
	uint32_t size;    /* partition length in bytes */
	int32_t balance;  /* blocks held beyond what the data needs (negative: missing) */
	int32_t resize;   /* blocks given (positive) or taken by the re-lay */
	int fneedupdate;  /* 1: the partition is rewritten */
} PATCHINFO;

typedef struct {
	const char *part;
	const char *dev;
} UPDTDEVICE;

#define UPDT_MAX_ROWS 8

/* Working tables (the row or pair after the last is empty). */
extern PATCHINFO gPatchInfo[UPDT_MAX_ROWS + 1];
extern UPDTDEVICE gDeviceTable[UPDT_MAX_ROWS + 1];
extern int gcPatchInfo;             /* rows: 8 or 6 */
extern char gszDevMtdPartition[10]; /* the FIS device */
extern uint32_t gEraseBlockSize;

/* Copies the single-disk set (fSingleDisk 1) or the normal set into the
 * working tables. */
void UPDTSelectTables(int fSingleDisk) SLIB_NOEXCEPT;

/* The device of a partition name, or NULL (logged; also for NULL). */
const char *SzUPDTGetDeviceByName(const char *szPart) SLIB_NOEXCEPT;
/* Index of the first entry of that name, or -1 (logged). */
int GetIdxByName(const char *szPart, const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* 1 for "qelocfg", "vendor", "RedBoot Config" and "FIS Directory", else 0. */
int UPDTIsReservedPartition(const char *szPart) SLIB_NOEXCEPT;

/* Fills every working row from the FIS entries and the image files in the
 * current directory, and sets gEraseBlockSize from the FIS device. 0 or -1
 * (the images need more blocks than the flash has, an image is empty, a
 * row's partition is not in the directory, the geometry cannot be read). */
int UPDTInitPatchInfo(const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* 1 when one of the first rows has a negative balance, else 0. */
int UPDTNeedResize(const PATCHINFO *pTable, int rows) SLIB_NOEXCEPT;
/* The re-lay: blocks move one at a time from the eligible row with most to
 * spare to rows short of blocks, then the rows from the first resized one
 * on are moved and marked, in table order. -1 (logged, the table as far as
 * it went) when a reserved row is short, no donor is left, or a partition
 * to write in the new layout is empty, not whole erase blocks, outside the
 * flash or overlaps another partition. */
int ErrUPDTAdjustPartitionSize(PATCHINFO *pTable, int rows) SLIB_NOEXCEPT;

/* The record of the update in progress lies at one fixed place,
 * "/etc/qeloupdate.record", that every run reads whatever its working
 * folder or volume: the patch it belongs to (a digest of its "VERSION" and
 * images), the folders of its backup set and of its kept settings, every
 * partition as it was before (its entry and a digest of its bytes, once
 * the set is complete) and, once the writes are verified, as the patch
 * made it. Only the set a record names is ever written back to the flash,
 * and only what matches the digests taken with it. */

/* Writes the record of this run's patch and folders, before its first
 * change; a record left by an earlier run is replaced. 0 or -1 (logged). */
int UPDTBeginUpdateRecord(void) SLIB_NOEXCEPT;
/* Lets the record that this run wrote or went on from go, unless a
 * complete backup set that it names is left (a rollback that failed). */
void UPDTEndUpdateRecord(void) SLIB_NOEXCEPT;
/* The digests of the kept settings (updt/keep.h) that the record in force
 * holds, as SzUPDTKeptDigests gave them when the record was written; ""
 * when it holds none. Valid until the record in force changes. */
const char *SzUPDTRecordedKeptDigests(void) SLIB_NOEXCEPT;
/* 1 when the record that this run goes on from is of this update (the
 * same patch and working folder) and names szSettingsDir as its kept
 * settings, else 0. */
int UPDTIsRecordedUpdate(const char *szSettingsDir) SLIB_NOEXCEPT;

/* Copies every FIS entry's partition into "b@ckup" of the working
 * directory as "mtd_<name>" (the folder 0700, its files 0600 whatever the
 * umask), each copy compared with a second reading of its partition (three
 * tries), marks the set complete with the file "complete", then records
 * the entries and each copy's digest in the record of the update, all
 * synced. A complete "b@ckup" left by an earlier run is kept aside as
 * "b@ckup.prev" unless one is kept already (see UPDTRemoveBackup); an
 * incomplete one is removed. 0 or -1; a failed backup removes its
 * incomplete copy. */
int UPDTBackupOldPartition(const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* Finishes or undoes the run that the record of the update in progress
 * belongs to, before this run changes anything. When the flash holds every
 * partition as before that run, or (for another update) as its patch made
 * it, nothing is put back; else every partition the update may change is
 * put back to the recorded borders, directory entry and contents from the
 * set the record names, checked against its digests first, and compared
 * with it; a whole-flash device is cut again to the recorded sizes first
 * when they changed. A run of the same patch from the same folder (not a
 * group update) then goes on as that update, with its records; for any
 * other the set and the record are let go. 0 when there was nothing to
 * finish or every partition is back; -1 (both logs) when the record cannot
 * be used, when the set it names is missing or not as taken (nothing is
 * changed then, and the log names the set), or when the flash could not
 * be put back: the set and the record stay. */
int UPDTRecoverEarlierRun(void) SLIB_NOEXCEPT;
/* Writes every marked row: borders, then up to three tries of unlock, erase,
 * copy and verify, then its FIS entry. Progress 'P' from 60 to 100. 0 or -1;
 * nothing is changed when the re-lay or the layout is refused. */
int UPDTDoPatch(const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* Restores the rows the last UPDTDoPatch reached from the backups, and the
 * marked rows whose old blocks a reached row's new borders took in: old
 * borders, contents (with the write's three tries and verify) and FIS
 * entries; a backup that does not match its recorded digest is not used. Every such row is tried;
 * -1 when any failed, or when a row is to be restored and "b@ckup" is not marked complete. */
int UPDTRollBack(const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* Copies szSrc whole onto szDev in cbChunk pieces, advancing the progress;
 * a length other than cbExpected is only logged. 0 or -1. */
int UPDTCopyFile(const char *szSrc, const char *szDev, uint64_t cbExpected,
                 int cbChunk) SLIB_NOEXCEPT;
/* Compares szDev with szSrc over szSrc's length. 0 or -1. */
int UPDTVerifyFile(const char *szSrc, const char *szDev, uint64_t cbExpected,
                   int cbChunk) SLIB_NOEXCEPT;
/* Rewrites the FIS directory from the built-in image; the old directory is
 * written back when the image cannot be. The device is locked again in any
 * case. 0 or -1. */
int RecoverFISDirTable_K4ZPlus_V284(void) SLIB_NOEXCEPT;
/* Removes "b@ckup" (and "b@ckup.prev" when fSuccess), each one's marker
 * first, unless fKeep: after a
 * failed rollback the backups are the only good copy, and the update log
 * says that the partitions could not be restored and where the backups
 * are. A failed group update made none, so it removes none. */
void UPDTRemoveBackup(int fKeep, int fSuccess) SLIB_NOEXCEPT;

/* The whole update on a whole-flash device; returns the exit code (0, 15,
 * 17, 18, 19 or 20) and moves *pStage through 'P', 'C' and 'R'. */
int UPDTMSysUpdate(char *pStage) SLIB_NOEXCEPT;
/* Fills 8 entries from the driver's partition sizes. 8 or -1. */
int UPDTMSysGetPartitionInfo(QELOFISENTRY *pEntries) SLIB_NOEXCEPT;
int UPDTMSysInitPatchInfo(const QELOFISENTRY *pEntries, int count) SLIB_NOEXCEPT;
/* Formats "/dev/mtd0" and cuts it into 8 partitions of those block counts. */
int UPDTMSysFormat(const int32_t *pCounts, int count) SLIB_NOEXCEPT;
/* *pfRepartition is set before the format is issued. */
int UPDTMSysDoPatch(const QELOFISENTRY *pEntries, int count, int *pfRepartition) SLIB_NOEXCEPT;
int UPDTMSysRollBack(const QELOFISENTRY *pEntries, int count, int fRepartition) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

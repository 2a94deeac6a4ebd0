/* Helpers shared by the flash procedures, by what they do: full reads
 * (flash_read.cpp), names and paths (flash_names.cpp), patch-table rows
 * (flash_rows.cpp) and the layout check (flash_layout.cpp), the write's progress
 * (flash_progress.cpp), the backup set and its layout record (flash_backup_set.cpp),
 * putting a partition back from it (flash_restore.cpp) and the whole-flash device
 * (flash_msys.cpp). Commands are built and run through command/command_internal.h. */
#ifndef UPDATER_FLASH_FLASH_INTERNAL_H
#define UPDATER_FLASH_FLASH_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "updt/flash.h"

namespace updt::flash
{

constexpr char kBootLoaderFile[] = "RedBoot.msys";
/* The flash devices: "<prefix><n>", the first holding the boot loader (and
 * on a whole-flash device the whole flash). */
constexpr char kMtdPrefix[] = "/dev/mtd";
constexpr char kMtd0[] = "/dev/mtd0";
constexpr int kTries = 3;
constexpr int kCopyChunk = 16384;
constexpr int kVerifyChunk = 8192;

/* Reads up to n bytes from fd, as many reads as it takes (flash_read.cpp);
 * the count, or -1. */
ssize_t ReadFull(int fd, void *buf, size_t n);

/* Names and paths (flash_names.cpp). */

/* A name of at most 16 bytes, as read from flash. */
std::string_view FisName(const char *name);
/* Equal without regard to case; name is bounded to 16 bytes. */
bool NameEquals(const char *name, const char *other);
/* "<working directory>/<name>". */
std::string WorkPath(std::string_view name);
/* A name read from flash that would not stay a file inside the backup
 * directory. */
bool UnsafeFileName(std::string_view name);
/* The update record of a partition: its name cut to 15 characters. */
QELOFISUPDATE FisUpdate(std::string_view name, uint32_t start, uint32_t size, uint32_t datalen);

/* Patch-table rows (flash_rows.cpp). */

/* Erase blocks that a length needs: rounded up. */
int64_t BlocksFor(uint64_t len, uint32_t erase);
/* Fills a patch-table row from its FIS entry and its image in the current
 * directory and logs it ("PATCHINFO: <label>[...]"). Returns the erase
 * blocks its data needs, or -1 for an empty image, which nothing could be
 * written from. func and line name the caller's own log lines. */
int64_t FillRow(const char *func, int line, PATCHINFO &row, const QELOFISENTRY &entry,
                const char *label);
/* The flash as the directory describes it: from the kernel's partition to
 * the end of the directory's (a whole-flash device: its whole capacity).
 * Set when the patch table is built. */
struct FlashBounds {
	uint64_t start, end;
};
extern constinit FlashBounds g_flash;
/* Every row to write is whole erase blocks, not empty, inside g_flash and
 * overlaps no other row (flash_layout.cpp). false, logged, otherwise. */
bool LayoutFits(const PATCHINFO *t, int rows);
/* Rows the last write reached: their borders may have moved, so they are
 * what the rollback restores. */
extern constinit bool g_touched[UPDT_MAX_ROWS + 1];

/* The run works on a whole-flash device: its layout record says so. */
extern constinit bool g_whole_flash;

/* Progress of one write (flash_progress.cpp): the total and the bytes done,
 * both counted twice (written once and read back once). */
struct Progress {
	uint64_t total;
	uint64_t done;
	int last;   /* the value last written, -1 before the first */
	bool quiet; /* the rollback writes no progress */
	char stage; /* the letter of the whole-flash rollback's lines */
};
extern constinit Progress g_progress;
/* Sets the done counter and writes the progress 'P' 60 + done * 40 / total. */
void ProgressAt(uint64_t done);
/* Adds n bytes; writes the progress when its value changes. */
void ProgressAdd(uint64_t n);

/* The backup set (flash_backup_set.cpp): "b@ckup" in the working directory,
 * one "mtd_<name>" file a partition, and a marker written and synced last,
 * once every file was copied and compared with its partition. Only a set
 * with its marker is kept or restored from. A complete set that a failed
 * rollback left is kept aside as "b@ckup.prev" by the next run, until an
 * update succeeds. */
constexpr char kBackupDir[] = "b@ckup";
constexpr char kKeptBackupDir[] = "b@ckup.prev";
std::string BackupFile(std::string_view part);
bool BackupComplete(const std::string &dir);
/* Before a new backup: an incomplete set is removed, a complete one is kept
 * aside unless an earlier one already is. false (logged) when that fails. */
bool KeepEarlierBackup();
/* The device holds the file's bytes, all of them and no more; a difference
 * is logged unless quiet. */
bool SameBytes(const char *dev, const std::string &file, bool quiet);
/* The device begins with the file's first limit bytes (all of them when it
 * is shorter); a difference is logged. */
bool DeviceStartsWith(const char *dev, const std::string &file, uint64_t limit);
/* The backup file holds the device's bytes, all of them; it is synced. */
bool BackupMatches(const char *dev, const std::string &file);
/* Writes the marker of "b@ckup" and syncs it and the directory. */
bool MarkBackupComplete();
/* Removes the marker of a set about to go, synced, so that a set that is
 * only partly removed is never trusted. */
bool UnmarkBackup(const std::string &dir);

/* The layout the flash had when its backup was taken, written and synced
 * into "b@ckup" before the marker, so before the first change of the flash:
 * a run that finds it finishes an earlier run by putting that layout and
 * the backed-up contents back, never by reading the half-changed flash.
 * kind is "fis" or "whole"; the entries are those the backup was taken of. */
constexpr char kLayoutRecord[] = "layout";
bool WriteLayoutRecord(const char *kind, const QELOFISENTRY *entries, int count);
bool ReadLayoutRecord(const std::string &dir, std::string *kind,
                      std::vector<QELOFISENTRY> *entries);
/* The layout record the backup was taken under, from the first complete set
 * that has one ("b@ckup", then "b@ckup.prev"): its directory, or "". */
std::string RecordedBackup(std::string *kind, std::vector<QELOFISENTRY> *entries);

/* A FIS-directory partition back as an entry describes it and its backup
 * holds it: borders, contents (unlock, erase, copy and compare, three
 * tries) and its directory entry. The entry's own backup file is backup. */
bool RestoreFisPartition(const char *func, const char *dev, const std::string &backup,
                         const QELOFISENTRY &entry);

/* The whole-flash device (flash_msys.cpp): its erase block, each
 * partition's block count for a size (rounded up), and the dd command that
 * writes src onto "/dev/mtd<i>", at most blocks blocks when blocks >= 0. */
constexpr uint32_t kMSysEraseBlock = 16384;
void MSysCounts(const uint32_t *sizes, int32_t *counts);
std::string MSysDdCommand(int i, const std::string &src, int64_t blocks);

} // namespace updt::flash

#endif

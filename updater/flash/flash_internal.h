/* Helpers shared by the flash procedures, by what they do: full reads
 * (flash_read.cpp), names and paths (flash_names.cpp), patch-table rows
 * (flash_rows.cpp) and the layout check (flash_layout.cpp), the write's progress
 * (flash_progress.cpp), the backup set (flash_backup_set.cpp), the record of the
 * update in progress (flash_record.cpp), putting a partition back from the set
 * (flash_restore.cpp) and the whole-flash device (flash_msys.cpp). Commands are built and run
 * through command/command_internal.h. */
#ifndef UPDATER_FLASH_FLASH_INTERNAL_H
#define UPDATER_FLASH_FLASH_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "toolkit/raii.h"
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
/* Reads fd (an empty holder: false) to its end, handing each chunk to
 * take(bytes, count); false when a read fails. */
template <typename Take>
bool ReadChunks(const slib::UniqueFd &fd, Take take)
{
	if (!fd)
		return false;
	unsigned char buf[65536];
	for (;;) {
		ssize_t n = ReadFull(fd.get(), buf, sizeof(buf));
		if (n <= 0)
			return n == 0;
		take(buf, static_cast<size_t>(n));
	}
}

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
/* The file a row is written from: its image in the patch directory, or,
 * when the patch carries none (a partition that a re-lay moves or a
 * re-partition rewrites), the partition's backup, of which only the blocks
 * its data needs (datalen, in whole erase blocks of erase bytes): *blocks is
 * then set, else -1. name is the partition's FIS entry name, which names
 * its backup file. */
std::string RowSource(const PATCHINFO &row, std::string_view name, uint32_t erase, int64_t *blocks);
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

/* UPDTCopyFile (updt_copy_file.cpp) for at most limit bytes of src;
 * expected is the length logged as needed when fewer are copied. */
int CopyToDevice(const char *src, const char *dev, uint64_t limit, uint64_t expected, int chunk);

/* The backup set (flash_backup_set.cpp): "b@ckup" in the working directory,
 * one "mtd_<name>" file a partition, and a marker written and synced last,
 * once every file was copied and compared with its partition. Only a set
 * with its marker is kept or restored from. A complete set that a failed
 * rollback left is kept aside as "b@ckup.prev" by the next run, until an
 * update succeeds. */
constexpr char kBackupDir[] = "b@ckup";
/* Each partition's file in a set: this prefix and the partition's name. */
constexpr char kBackupFilePrefix[] = "mtd_";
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
/* A new, empty "b@ckup" (any earlier one removed), 0700, and each of its
 * files, 0600, made so whatever the umask of whoever started the run: the
 * set holds the configuration partitions and is written back to the flash.
 * false, logged, when one cannot be made. */
bool MakeBackupDir();
bool MakeBackupFile(const std::string &file);
/* Writes the marker of "b@ckup" and syncs it and the directory. */
bool MarkBackupComplete();
/* Removes the marker of a set about to go, synced, so that a set that is
 * only partly removed is never trusted. */
bool UnmarkBackup(const std::string &dir);

/* The record of the update in progress (flash_record.cpp), at one fixed
 * place that every run reads whatever its working folder or volume: the
 * patch it belongs to, the folders of its backup set and of its kept
 * settings and, once the set is complete, every partition as it was
 * (its entry and the digest of its bytes), then, once the writes are
 * verified, every partition as the patch made it. It lies in /etc, on
 * the system's own disk and among the settings that outlive a reboot and
 * the update of the root file system (the update converts them in place
 * for the new firmware), never on a volume that a run may not mount; it
 * is root's, 0600, replaced whole and synced. */
constexpr char kUpdateRecord[] = "/etc/qeloupdate.record";
struct PartState {
	QELOFISENTRY entry;
	std::string digest; /* of the partition's bytes; "" where not taken */
};
struct UpdateRecord {
	std::string patch;    /* PatchDigest() of the patch */
	std::string backup;   /* the folder of its backup set */
	std::string settings; /* the folder of its kept settings */
	std::string kind;     /* "fis" or "whole" once the set is complete, else "" */
	std::string kept;     /* "<file> <digest>" lines of its kept settings */
	std::vector<PartState> before, after;
};
/* The record in force for this run: the one it wrote, or the earlier run's
 * while this run recovers from it. */
UpdateRecord &CurrentRecord();
/* 1 and *rec when a record lies there, 0 when none does, -1 (logged) when
 * one does that cannot be used: unreadable, not root's own private
 * regular file, not whole or not coherent with this flash (as
 * ParseUpdateRecord judges it on the device the run works on). */
int ReadUpdateRecord(UpdateRecord *rec);
/* The record's text, its own digest last (flash_record_text.cpp). */
std::string RecordText(const UpdateRecord &rec);
/* *rec from text, only when the text is whole (its last line the digest of
 * every byte before it) and coherent: each fact once and in order, its two
 * folders in one working folder, its kind that of the flash (whole: a
 * whole-flash device) and one before line (and, once written, one after
 * line) a partition: on a whole-flash device the working table's eight
 * rows in order, each where the one before ends, in whole erase blocks of
 * the device; on a FIS directory every row of the working device table,
 * by name, none twice, none empty or overlapping another. Else false, and
 * *why says what is wrong. Reads nothing outside text. */
bool ParseUpdateRecord(std::string_view text, bool whole, UpdateRecord *rec, const char **why);
/* Bytes in lower-case hexadecimal. */
std::string HexOf(const uint8_t *bytes, size_t n);
/* CurrentRecord(), whole and synced, in place of any earlier one. */
bool WriteUpdateRecord();
/* Removes the record, synced. */
bool DropUpdateRecord();
/* The SHA-256 of a file's bytes in hexadecimal, "" when it cannot be read. */
std::string FileDigest(const std::string &path);
/* The same for a file of a backup set, which is read only when it is a
 * regular file, private and the updater's own, as the record is. */
std::string SetFileDigest(const std::string &path);
/* A regular file opened for reading without following a link or waiting
 * for a writer (a FIFO planted there is refused, never opened to block);
 * private: also the updater's own and nobody else's to read or write. An
 * empty holder (errno set) otherwise. */
slib::UniqueFd OpenRegular(const std::string &path, bool priv);
/* The identity of the patch in the working folder: a digest of its
 * "VERSION" and of every image the partition table names. */
std::string PatchDigest();
/* The FIS directory on flash now; empty when it cannot be read. */
std::vector<QELOFISENTRY> CurrentDirectory();
/* Once every write is verified: the flash as the patch made it, into the
 * record of this run (none: nothing to record). false, logged, when it
 * cannot be written. */
bool RecordFlashAfter();
/* CurrentRecord() of this run's patch and folders, nothing of the flash yet. */
void BeginRecord();
/* The recorded state of the partition of that name, or nullptr. */
const PartState *FindPart(const std::vector<PartState> &parts, std::string_view name);
/* The backup file holds what the record says was taken: false, logged
 * unless quiet, when it does not or cannot be read. */
bool BackupIntact(const std::string &file, std::string_view name);

/* No complete set in the working folder, which no usable record names,
 * is left to go while the flash holds neither what it holds nor what this
 * patch writes (flash_orphan_set.cpp): false, both logs naming the set
 * and what to do, when one is. */
bool OrphanSetsAllowUpdate();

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

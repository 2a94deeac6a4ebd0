/* Helpers shared by the flash procedures. */
#ifndef UPDT_FLASH_INTERNAL_H
#define UPDT_FLASH_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>

#include "updt/flash.h"

namespace updt::flash
{

constexpr char kBackupDir[] = "b@ckup";
constexpr char kKeptBackupDir[] = "b@ckup.prev";
constexpr char kBootLoaderFile[] = "RedBoot.msys";
constexpr int kTries = 3;
constexpr int kCopyChunk = 16384;
constexpr int kVerifyChunk = 8192;

/* A name of at most 16 bytes, as read from flash. */
std::string_view FisName(const char *name);
/* Equal without regard to case; name is bounded to 16 bytes. */
bool NameEquals(const char *name, const char *other);

/* Erase blocks that a length needs: rounded up. */
int64_t BlocksFor(uint64_t len, uint32_t erase);

/* Fills a patch-table row from its FIS entry and its image in the current
 * directory, logs it ("PATCHINFO: <label>[...]", func in the other line),
 * and returns the erase
 * blocks its data needs. */
int64_t FillRow(const char *func, PATCHINFO &row, const QELOFISENTRY &entry, const char *label);

/* "<working directory>/<name>", and the backup file of a partition. */
std::string WorkPath(std::string_view name);
std::string BackupFile(std::string_view part);
/* A name read from flash that would not stay a file inside "b@ckup". */
bool UnsafeFileName(std::string_view name);

/* Progress of one write: the total and the bytes done, both counted twice
 * (written once and read back once). */
struct Progress {
	uint64_t total;
	uint64_t done;
	int last;   /* the value last written, -1 before the first */
	bool quiet; /* the rollback writes no progress */
};
extern constinit Progress g_progress;
/* Sets the done counter and writes the progress 'P' 60 + done * 40 / total. */
void ProgressAt(uint64_t done);
/* Adds n bytes; writes the progress when its value changes. */
void ProgressAdd(uint64_t n);

/* Rows the last UPDTDoPatch reached: their borders may have moved, so they
 * are what the rollback restores. */
extern constinit bool g_touched[UPDT_MAX_ROWS + 1];

/* The update record of a partition: its name cut to 15 characters. */
QELOFISUPDATE FisUpdate(std::string_view name, uint32_t start, uint32_t size, uint32_t datalen);

/* Whole-flash devices: their erase block, and each partition's block count
 * for a size (rounded up). */
constexpr uint32_t kMSysEraseBlock = 16384;
void MSysCounts(const uint32_t *sizes, int32_t *counts);
/* dd of src onto "/dev/mtd<i>" in 16384-byte blocks, at most blocks of them
 * when blocks >= 0; progress 'P' 65 + 5i and "Finish updating" after it. */
int MSysWrite(const char *func, int i, const std::string &src, int64_t blocks,
              const char *log_format);

/* Unlock, erase, copy and verify, up to three tries; 0 or -1. */
int WriteWithTries(const char *func, const char *dev, const std::string &src, uint64_t len,
                   uint64_t done_before);

/* The bound of the driver's command buffers and the shell runner. */
int Execute(const std::string &cmd);
std::string Quote(std::string_view text);

} // namespace updt::flash

#endif

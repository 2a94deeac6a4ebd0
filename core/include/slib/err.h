/* slib/err.h - the process-wide error record, the error codes, the error log.
 *
 * A failing library function records one code with its source file and line
 * and returns its failure value; the caller reads the code back. A new failure
 * replaces the whole record (there is no stack), success never clears it.
 * The record also keeps the backtrace of the last failure; it is released by
 * a function registered with atexit at the first capture.
 */
#ifndef SLIB_ERR_H
#define SLIB_ERR_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef enum {
	ERR_BUFFER_TOO_SMALL = 0x0100,
	ERR_OUT_OF_MEMORY = 0x0200,
	ERR_PERMISSION_DENIED = 0x0300,
	ERR_LOCK_FAILED = 0x0400,
	ERR_UNLOCK_FAILED = 0x0500,
	ERR_NO_DEVICE = 0x0600,
	ERR_NO_SUCH_FILE = 0x0700,
	ERR_OPEN_FAILED = 0x0900,
	ERR_READ_FAILED = 0x0A00,
	ERR_WRITE_FAILED = 0x0B00,
	ERR_LOCK_DIR_FAILED = 0x0C00,
	ERR_BAD_PARAMETER = 0x0D00,
	ERR_BAD_IP_ADDRESS = 0x1000,
	ERR_BAD_SHARE_NAME = 0x1200,
	ERR_SHARE_EXISTS = 0x1300,
	ERR_NO_SUCH_SHARE = 0x1400,
	ERR_GROUP_RECORD = 0x1600,
	ERR_GROUP_EXISTS = 0x1700,
	ERR_NO_SUCH_GROUP = 0x1800,
	ERR_NO_FREE_GID = 0x1900,
	ERR_USER_RECORD = 0x1A00,
	ERR_USER_EXISTS = 0x1C00,
	ERR_NO_SUCH_USER = 0x1D00,
	ERR_NO_FREE_UID = 0x1F00,
	ERR_NOT_FOUND = 0x2000,
	ERR_SHARE_SECTION_TYPE = 0x2200,
	ERR_STAT_FAILED = 0x2700,
	ERR_RENAME_FAILED = 0x2800,
	ERR_NO_SPACE = 0x2900,
	ERR_EXEC_FAILED = 0x2A00,
	ERR_REMOVE_FAILED = 0x3900,
	ERR_MMAP_FAILED = 0x3D00,
	ERR_BAD_RECORD = 0x4000,
	ERR_IO = 0x6C00,
	ERR_SYSTEM = 0x8000,
	ERR_TIME_FAILED = 0x8100,
	ERR_READ_ONLY_FS = 0x8400,
	ERR_ENUM_FAILED = 0x9800,
	ERR_BAD_PATH = 0x9900,
	ERR_INTERRUPTED = 0xAA00,
	ERR_INVALID_ARGUMENT = 0xB100,
	ERR_DB_GET_FAILED = 0xB200,
	ERR_DB_PUT_FAILED = 0xB300,
	ERR_DB_DEL_FAILED = 0xB400,
	ERR_END_OF_DATA = 0xB500,
	ERR_BAD_SHARE_TYPE = 0xB600,
	ERR_GROUP_NOT_DELETABLE = 0xB700,
	ERR_USER_NOT_DELETABLE = 0xB800,
	ERR_BOND_SLAVE_EXISTS = 0xBB00,
	ERR_BOND_SLAVE_NOT_FOUND = 0xBC00,
	ERR_BOND_FULL = 0xBD00,
	ERR_RAID_INFO = 0xBE00,
} SLIBERR;

/* Recording. szFile must be a literal: the text is kept, not copied. Both
 * also capture a backtrace of up to 64 frames, freeing the previous one. */
void SLIBErrSet(int code, const char *szFile, int line) SLIB_NOEXCEPT;
void SLIBErrSetCode(int code) SLIB_NOEXCEPT; /* file NULL, line 0 */

/* Reading back; 0 / NULL / 0 before the first failure. */
int SLIBErrGet(void) SLIB_NOEXCEPT;
const char *SLIBErrGetFile(void) SLIB_NOEXCEPT;
int SLIBErrGetLine(void) SLIB_NOEXCEPT;

/* The saved backtrace, one text a line: on standard output, or on
 * "/dev/console" (skipped when it cannot be opened) and syslog at LOG_ERR. */
void SLIBErrBacktracePrint(void) SLIB_NOEXCEPT;
void SLIBErrBacktraceLog(void) SLIB_NOEXCEPT;

/* Appends szText verbatim and a line feed to szPath, creating it, with one
 * write: on a failed write, sync or close the file is cut back to its old
 * length, so the line is there whole or not at all. 0, or -1 with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_STAT_FAILED or
 * ERR_WRITE_FAILED. */
int SLIBErrorLogSet(const char *szPath, const char *szText) SLIB_NOEXCEPT;
/* Empties szPath, creating it; failures are silent and record nothing. */
void SLIBErrorLogClear(const char *szPath) SLIB_NOEXCEPT;

/* Resizes pBlock to cbSize bytes (malloc when NULL). Whenever the result is
 * NULL (cbSize 0 or no memory) the given block has been freed: the caller's
 * old pointer is never valid afterwards. Records nothing. */
void *SLIBMemReallocOrFree(void *pBlock, int cbSize) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

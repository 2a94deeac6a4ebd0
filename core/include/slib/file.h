/* slib/file.h - key=value configuration files: reading and rewriting.
 *
 * Format as read: lines end with a line feed (the last one may lack it). A
 * line whose first byte is '#' or ';' is a comment and never matches a key.
 * A key=value line has its key before the first '=' (leading '=' skipped)
 * and its value after it up to the line feed, both trimmed as by
 * SLIBStrTrimSpace (white space, then one pair of double quotes); keys
 * compare case-sensitively. A line ending right after its '=' has no value
 * (reads as absent); a value of white space or "" reads as the empty text.
 * A section header is a line "[name]" followed by white space only; a
 * section runs to the next line whose first byte is '['.
 *
 * Writers that change existing lines write a temporary sibling, flush and
 * sync it, give it the owner and mode of the file they replace and rename
 * it over the file, so readers see the old or the new file and never a
 * mix; on failure the file is untouched and the sibling removed. The
 * sibling has no name until just before its rename (or a hidden name of its
 * own, ".<name>.qelo-new.XXXXXX", where the file system needs one) and is
 * readable by its owner alone until then; one that a killed writer left is
 * removed by the next writer of the file, and nothing else is. They never
 * follow a symbolic link at the path (ERR_OPEN_FAILED). Readers and
 * writers refuse what is no regular file (a FIFO, a device) without
 * waiting on it (readers ERR_READ_FAILED, writers ERR_OPEN_FAILED). A
 * missing file is created, mode 0644 whatever the umask, only when opening
 * it fails with ENOENT: a file that exists but cannot be read is never
 * replaced. Appends in place refuse a symbolic link and a file of more
 * than one name (ERR_OPEN_FAILED), which they would write through; they
 * gather their text and write it with one call; on any failure, a failed
 * sync or close included, the file is cut back to its old length.
 * Values, lines and section names holding a line feed, values holding '"'
 * where the line format quotes them, and keys that a reader would not read
 * back as written (empty; holding '=', a line feed or a carriage return;
 * starting with '#', ';' or '['; with white space or quotes at their ends)
 * are refused with ERR_BAD_PARAMETER before anything is written. No
 * function here takes a lock file: callers hold the lock of the file's
 * family (slib/lock.h).
 *
 * Results: a count or 1 on success, 0 with ERR_NOT_FOUND when nothing
 * matched, -1 on failure with its code (ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED, ERR_OUT_OF_MEMORY,
 * ERR_BUFFER_TOO_SMALL). A read error is never taken for the end of a file.
 */
#ifndef SLIB_FILE_H
#define SLIB_FILE_H

#include "slib/base.h"
#include "slib/hash.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* Line-matching flags; each function uses the bits it names. */
#define OP_FIND_LAST 0x1      /* the last matching line instead of the first */
#define OP_MATCH_HEAD 0x2     /* the key starts the line (wins over TAIL) */
#define OP_MATCH_TAIL 0x4     /* the key ends the line, just before its line feed */
#define OP_FIND_PREFIX 0x200  /* SLIBFileAddLine: after the found line, or append */
#define OP_MATCH_NOCASE 0x400 /* compare Unicode upper-cased texts */

/* ---- matching ---- */

/* 1 when szLine is a key line of szKey, else 0 (also ERR_BAD_PARAMETER for a
 * NULL argument). Cuts szLine at the '=' that ends its key. */
int SLIBFileLineKeyMatch(char *szLine, const char *szKey) SLIB_NOEXCEPT;
/* 1 when the non-comment szLine holds szKey as the flags say (anywhere by
 * default), else 0; also 0 with the code on failure (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY). */
int SLIBFileLineMatch(const char *szLine, const char *szKey, int flags) SLIB_NOEXCEPT;
/* 1 when the cchLine bytes of szLine are a section header, else 0. */
int SLIBFileIsSectionLine(const char *szLine, int cchLine) SLIB_NOEXCEPT;
/* 1 when szLine is "[szName]" and white space for the rest of cchLine, 0 when
 * not, -1 with ERR_BAD_PARAMETER for a NULL line or name. */
int SLIBFileMatchSection(const char *szLine, int cchLine, const char *szName) SLIB_NOEXCEPT;

/* ---- reading ---- */

/* Copies the value of szKey into szBuf when it fits in cbBuf bytes and
 * returns its length + 1; szBuf NULL with cbBuf 0 asks for the length only.
 * The first key line counts, the last present value with OP_FIND_LAST. 0 with
 * ERR_NOT_FOUND when the key or its value is absent; -1 with
 * ERR_BUFFER_TOO_SMALL (szBuf not written) or another failure. */
int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                        int flags) SLIB_NOEXCEPT;
/* Copies the first (OP_FIND_LAST: last) line that SLIBFileLineMatch accepts,
 * without its line feed, and returns its length + 1; 0 with ERR_NOT_FOUND;
 * -1 with ERR_BUFFER_TOO_SMALL (szBuf then all zero) or another failure. */
int SLIBFileGetLine(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                    int flags) SLIB_NOEXCEPT;
/* Adds the key=value lines of the first section szSection to the caller's
 * hash *ppHash (which may move; a key met twice keeps its last value; lines
 * without '=' or with an empty key are skipped, comment lines are not told
 * apart). Returns the hash's key count, or -1. */
int SLIBFileGetSection(const char *szPath, const char *szSection,
                       PSLIBSZHASH *ppHash) SLIB_NOEXCEPT;
/* Adds to *ppHash the keys of the non-comment lines, split at the first byte
 * of szSep after the key: every key (later lines win, empty values kept as
 * "") when pWanted is NULL or empty, else only the wanted keys, each from its
 * first line. Returns the hash's key count, or -1. */
int SLIBFileGetKeys(const char *szPath, const SLIBSZLIST *pWanted, PSLIBSZHASH *ppHash,
                    const char *szSep) SLIB_NOEXCEPT;
/* 1 when the value of szKey equals szExpected ignoring ASCII case, fDefault
 * when the key is absent, 0 otherwise and on any failure (logged). */
int SLIBFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected,
                          int fDefault) SLIB_NOEXCEPT;

/* ---- rewriting ---- */

/* Adds szLine (without its line feed). Without a key: first in the file, or
 * appended in place with OP_FIND_PREFIX. With a key: before the first (last
 * with OP_FIND_LAST) line that SLIBFileLineMatch accepts, or after it with
 * OP_FIND_PREFIX. A missing file is created holding the line. 1, 0 with
 * ERR_NOT_FOUND when no line matches the key, -1. */
int SLIBFileAddLine(const char *szPath, const char *szKey, const char *szLine,
                    int flags) SLIB_NOEXCEPT;
/* Replaces by szLine, or deletes when szLine is NULL, the first (last with
 * OP_FIND_LAST) line that SLIBFileLineMatch accepts. A missing file is
 * created holding the line (empty without one). 1, 0 with ERR_NOT_FOUND, -1. */
int SLIBFileSetLine(const char *szPath, const char *szKey, const char *szLine,
                    int flags) SLIB_NOEXCEPT;
/* Drops every key line of szKey; returns the number dropped, 0 with
 * ERR_NOT_FOUND (file untouched), -1 (ERR_OPEN_FAILED for a missing file;
 * a failed read of the file is reported as ERR_WRITE_FAILED). */
int SLIBFileRemoveKey(const char *szPath, const char *szKey) SLIB_NOEXCEPT;
/* Replaces every szOld by szNew in every line (an inserted text is not
 * searched again); returns the number of replacements, 0 with ERR_NOT_FOUND,
 * -1 (ERR_OPEN_FAILED for a missing file). */
int SLIBFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew) SLIB_NOEXCEPT;
/* Writes szKey=szValue by szFormat (NULL: "%s=%s\n"; a given one must hold
 * "%s", '=', "%s" and a line feed in that order and no other conversion):
 * the first key line is replaced keeping its key text as written, later
 * ones are dropped; an absent key is appended; a missing file is created.
 * 1, or -1. */
int SLIBFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                        const char *szFormat) SLIB_NOEXCEPT;
/* Replaces the first line of each key of pSet by szFormat (as above), drops
 * the first line of each key of pDelete (may be NULL), appends the keys of
 * pSet not met, in bucket order (an empty key is never appended and is the
 * one key the line rules let pass); returns the number of lines replaced,
 * dropped or appended, or -1. Keys met in the file are removed from both
 * hashes. A missing file is created with mode 0644. A failed read of the
 * file is reported as ERR_WRITE_FAILED. */
int SLIBFileSetKeys(const char *szPath, PSLIBSZHASH pSet, PSLIBSZHASH pDelete,
                    const char *szFormat) SLIB_NOEXCEPT;

/* ---- sections ---- */

/* Appends "[szSection]" and the pairs of pHash (slib/hash.h line order) in
 * place, after a line feed that ends an unterminated last line (an empty
 * file gets it as its first line). 1, 0 when the section exists (file
 * untouched), -1 (ERR_OPEN_FAILED for a missing file: it is not created). */
int ErrSLIBFileAddSection(const char *szPath, const char *szSection, PSLIBSZHASH pHash,
                          const char *szFormat) SLIB_NOEXCEPT;
/* Every section szSection loses its non-comment lines; with bit 0x1 of op
 * its header is replaced by "[szNewName]" (NULL: the same name) and the
 * pairs of pHash, else the header goes too. 1, 0 with ERR_NOT_FOUND (the
 * identical copy is renamed into place), -1. */
int SLIBFileModifySection(const char *szPath, const char *szSection, const char *szNewName,
                          PSLIBSZHASH pHash, int op, const char *szFormat) SLIB_NOEXCEPT;
/* SLIBFileModifySection with op 1; a NULL hash is refused (ERR_BAD_PARAMETER). */
int ErrSLIBFileSetSection(const char *szPath, const char *szSection, const char *szNewName,
                          PSLIBSZHASH pHash, const char *szFormat) SLIB_NOEXCEPT;

/* ---- names ---- */

/* unlink(szPath): 0, or -1 with errno (nothing recorded). */
int SLIBFileRemove(const char *szPath) SLIB_NOEXCEPT;
/* Writes szPrefix followed by "<pid>-<n>" into szBuf (n counts the calls of
 * the process, from 0). 0, or -1 (nothing recorded) for a NULL argument, a
 * negative size or a name that does not fit. */
int SLIBFileTmpNameMake(const char *szPrefix, char *szBuf, int cbBuf) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

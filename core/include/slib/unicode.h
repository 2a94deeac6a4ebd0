/* slib/unicode.h - upper-casing, case-insensitive compare and code pages.
 *
 * All text of the system is UTF-8; these functions work on it through ICU.
 * Case-insensitive means: both texts upper-cased with Unicode rules, then
 * ordered by the collator of the process locale (ICU's root locale).
 *
 * Code pages are numbered 0 to 33: 0 UTF-8, 1 UTF-16, 2 to 17 the PC code
 * pages, 18 to 33 the Mac code pages (n + 16 stands for PC code page n).
 * Each number opens an ICU converter by name; the names that begin with
 * "qelo_" are converter files (<name>.cnv) that ICU finds in the data folder
 * under the directory named by the environment variable ICU_DATA, else under
 * /usr/lib. Converters and the collator are opened on first use and kept for
 * the life of the process; nothing here is thread-safe.
 *
 * Output buffers: a size counts the terminating 0. A result that fits
 * (length < size) is copied with its 0; one that does not leaves the empty
 * text (when size > 0); the length is returned in both cases, so a size of 0
 * asks for the length only.
 */
#ifndef SLIB_UNICODE_H
#define SLIB_UNICODE_H

#include <unicode/umachine.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct UCollator UCollator;
typedef struct UConverter UConverter;

/* Code-page numbers: SLIB_CODEPAGE_UTF8 <= n < SLIB_CODEPAGE_COUNT. */
#define SLIB_CODEPAGE_UTF8 0
#define SLIB_CODEPAGE_UTF16 1
#define SLIB_CODEPAGE_MAC_OFFSET 16
#define SLIB_CODEPAGE_COUNT 34

/* Kinds of SLIBUnicodeCodepageValueParse. */
#define SLIB_CODEPAGE_KIND_WIN 1
#define SLIB_CODEPAGE_KIND_DOS 2
#define SLIB_CODEPAGE_KIND_MAC 3
#define SLIB_CODEPAGE_KIND_MEDIA 4 /* the media service's setting: the Windows number */

/* ---- UTF-8 text ---- */

/* Upper-cases szIn into szOut (may be NULL when cbOut is 0); returns the
 * byte length of the upper-cased text (see the buffer rule above).
 * -1 with ERR_BAD_PARAMETER, ERR_SYSTEM (not valid UTF-8, failed mapping)
 * or ERR_OUT_OF_MEMORY. */
int SLIBUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut) SLIB_NOEXCEPT;
/* -1, 0 or 1: the collation order of the two upper-cased texts. -2 on failure:
 * ERR_BAD_PARAMETER (a null text), ERR_SYSTEM (a text is not valid UTF-8),
 * ERR_OUT_OF_MEMORY, or the collator's failure. */
int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB) SLIB_NOEXCEPT;
/* Number of code points; -1 with ERR_BAD_PARAMETER or ERR_SYSTEM. */
int SLIBUnicodeUTF8StrCountChar(const char *sz) SLIB_NOEXCEPT;
/* Converts szIn into code page cp (0 to 33) into szOut (may be NULL when cbOut
 * is 0); returns the converted length in bytes (see the buffer rule above).
 * A character the code page cannot hold becomes the code page's
 * substitution character. -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED (no
 * converter), ERR_SYSTEM (not valid UTF-8) or ERR_OUT_OF_MEMORY. */
int SLIBUnicodeStrUTF8ToCP(int cp, const char *szIn, char *szOut, int cbOut) SLIB_NOEXCEPT;

/* ---- UTF-16 text ---- */

/* Upper-cases the NUL-terminated szIn into *ppBuf, a heap block of cchBuf
 * code units (>= 1). When the result and its 0 do not fit, *ppBuf is
 * reallocated to hold them (the caller frees it in every case). Returns the
 * length in code units; -1 with ERR_BAD_PARAMETER, ERR_NOT_FOUND
 * (unsupported locale), ERR_OUT_OF_MEMORY (*ppBuf then unchanged) or
 * ERR_SYSTEM. */
int SLIBUnicodeUTF16StrUpper(const UChar *szIn, UChar **ppBuf, int cchBuf) SLIB_NOEXCEPT;

/* ---- code pages, locale, ICU handles ---- */

/* The code-page number of a language code ("enu", "cht", "utf8", ...,
 * compared ignoring ASCII case) for a kind (SLIB_CODEPAGE_KIND_*): the
 * Windows, DOS or Mac number; "utf8" gives 0 for every kind. -1 without a
 * code for an unknown language; -1 with ERR_BAD_PARAMETER (and a syslog
 * line) for a null code or a bad kind. */
int SLIBUnicodeCodepageValueParse(int kind, const char *szLang) SLIB_NOEXCEPT;
/* Points *pszLocale at the process locale text ("": the root locale). 1 when
 * it is supported; once accepted it is not checked again unless force is 1.
 * -1 with ERR_NOT_FOUND when it is not supported. */
int SLIBUnicodeGetLocale(int force, const char **pszLocale) SLIB_NOEXCEPT;
/* The process's collator, opened on first use and owned by the library.
 * NULL with ERR_NOT_FOUND or ERR_OPEN_FAILED (tried again next time). */
UCollator *SLIBUnicodeOpenCollator(void) SLIB_NOEXCEPT;
/* The converter of code page cp, opened on first use and owned by the
 * library. NULL with ERR_BAD_PARAMETER (cp outside 0 to 33) or
 * ERR_OPEN_FAILED (tried again next time). */
UConverter *SLIBUnicodeOpenConvertor(int cp) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

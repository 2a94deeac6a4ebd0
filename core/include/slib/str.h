/* slib/str.h - trimming, splitting, joining, replacing, colon escaping, base64.
 *
 * White space, wherever these functions trim, is exactly space, tab, line
 * feed and carriage return. Buffer sizes count the terminating 0. Functions
 * returning -1 record the reason (slib/err.h); the base64 pair records nothing.
 */
#ifndef SLIB_STR_H
#define SLIB_STR_H

#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* Trims white space at both ends of szSrc, then one enclosing pair of double
 * quotes, into szDst (NULL or szSrc: in place; szDst may not start inside
 * szSrc after its first byte). Returns the trimmed length, or -1 with
 * ERR_BAD_PARAMETER. */
int SLIBStrTrimSpace(char *szSrc, char *szDst) SLIB_NOEXCEPT;

/* Split szText at any byte of szDelim and push the tokens onto *ppList
 * (which may move). Tok skips empty tokens; Sep keeps them (the empty text
 * gives one empty item). Return the number pushed, or -1 with
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or the push's code (tokens pushed
 * before a failed push stay). */
int SLIBStrTok(const char *szText, const char *szDelim, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
int SLIBStrSep(const char *szText, const char *szDelim, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;

/* Splits "key=value" at its first '=' and pushes the trimmed key and the
 * trimmed value (which may be empty or hold '='). 0, or -1 with
 * ERR_BAD_PARAMETER for an empty key (nothing pushed) or a text without '='
 * (the key has been pushed), ERR_OUT_OF_MEMORY, or the push's code. */
int SLIBStrSepPair(const char *szText, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;

/* Joins the n texts of rgszText (NULL entries skipped) with szSep into
 * *pszBuf, which is allocated, or grown with SLIBMemReallocOrFree, when NULL
 * or smaller than *pcbBuf says is needed; *pcbBuf receives the new size. The
 * caller frees the buffer. 0, or -1 with ERR_BAD_PARAMETER (also when every
 * entry is NULL or the result is empty) or ERR_OUT_OF_MEMORY (*pszBuf is then
 * NULL, the old buffer freed). */
int SLIBStrJoin(const char *const *rgszText, int n, const char *szSep, char **pszBuf,
                int *pcbBuf) SLIB_NOEXCEPT;

/* Replaces the first szOld in szText by szNew, in place when szOut is NULL
 * (cbOut is then the size of szText's buffer), else into szOut. 1 replaced,
 * 0 not found (nothing written), -1 with ERR_BAD_PARAMETER or
 * ERR_BUFFER_TOO_SMALL (checked before the search; nothing written). */
int SLIBStrReplace(char *szText, const char *szOld, const char *szNew, char *szOut,
                   int cbOut) SLIB_NOEXCEPT;

/* Colon escaping for colon-separated records: ':' <-> ";," and ';' <-> ";;".
 * Encode returns the output length, or -1 with ERR_BAD_PARAMETER (NULL, or
 * szSrc == szDst) or ERR_BUFFER_TOO_SMALL (the output written so far stays).
 * Decode needs cbDst > strlen(szSrc); a ';' before any other byte, or last,
 * ends the output there. */
int SLIBStrEncodeColon(const char *szSrc, char *szDst, int cbDst) SLIB_NOEXCEPT;
int SLIBStrDecodeColon(const char *szSrc, char *szDst, int cbDst) SLIB_NOEXCEPT;

/* Standard base64 of cbData bytes on one line, in a static buffer that the
 * next call overwrites. Encoding stops early at a group of three whose first
 * byte is 0, so an overstated length on a text is harmless; a 0 inside a
 * group is encoded ("ab" with its 0 gives "YWIA"). NULL for NULL data, and
 * for more than 1533 bytes to encode, which the buffer cannot hold. */
char *SzBase64EncodeOneLine(const void *pData, int cbData) SLIB_NOEXCEPT;

/* Decodes cchText characters of szText into pOut, writing at most *pcbOut
 * bytes, and stores the number written in *pcbOut. 1 when the whole text is
 * well-formed base64 (the empty text is), 0 otherwise. */
int Base64Decode(const char *szText, int cchText, void *pOut, int *pcbOut) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

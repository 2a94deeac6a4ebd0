/* qelo/encoding.h - the LM and NT hashes of a password, as the Windows file
 * service checks them.
 *
 * Both write 16 raw bytes into the first bytes of the output and nothing on
 * failure; callers print them as upper-case hexadecimal. Neither logs the
 * password. The NT hash is reentrant; the LM hash reads the "codepage"
 * setting without taking the settings lock.
 */
#ifndef QELO_ENCODING_H
#define QELO_ENCODING_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* LM hash: the password upper-cased, in the file services' Windows code
 * page, cut or padded to 14 bytes, whose two halves key DES over "KGS!@#$%".
 * 0; -1 with ERR_BAD_PARAMETER (a null argument), ERR_BUFFER_TOO_SMALL
 * (cbOut below 16, or the upper-cased or converted password needs 128 bytes
 * or more), or the code of the upper-casing, the code-page setting or the
 * conversion that failed. */
int QELOEncodingSmbLmHash(const char *szPassword, unsigned char *pOut, int cbOut) SLIB_NOEXCEPT;

/* NT hash: MD4 over the password's first 127 UTF-16 code units, low byte
 * first; characters beyond the Basic Multilingual Plane take two units.
 * 0; -1 with ERR_BAD_PARAMETER (a null argument, or a password that is not
 * valid UTF-8: malformed, overlong, a surrogate or beyond U+10FFFF) or
 * ERR_BUFFER_TOO_SMALL (cbOut below 16). */
int QELOEncodingSmbMd4Hash(const char *szPassword, unsigned char *pOut, int cbOut) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

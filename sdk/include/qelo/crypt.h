/* qelo/crypt.h - the string scrambler: a rotor machine that turns a short
 * secret into bytes of the same length and back.
 *
 * Its key material is the traditional DES crypt of a pass phrase and a salt
 * held in the system settings, "/etc/qeloinfo.conf", and when absent there in
 * the factory defaults, "/etc.defaults/qeloinfo.conf":
 *   scramble_passphrase   the pass phrase (peers expect "TORVA_4.8")
 *   scramble_salt         two characters of ./0-9A-Za-z (peers expect "jV")
 * A missing or malformed setting is a failure; no built-in key stands in.
 */
#ifndef QELO_CRYPT_H
#define QELO_CRYPT_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define QELO_CRYPT_KEY_PASSPHRASE "scramble_passphrase"
#define QELO_CRYPT_KEY_SALT "scramble_salt"

/* Scrambles the n bytes of szIn before its zero byte into szOut and clears
 * the rest of the cbOut bytes, which must be more than n. Scrambled bytes may
 * be zero: the length is the input's. Scrambling the result again gives the
 * input back. No byte maps to itself. 0; -1 with ERR_BAD_PARAMETER (a null
 * argument), ERR_BUFFER_TOO_SMALL (cbOut <= n), ERR_NOT_FOUND (a setting is
 * missing), ERR_BAD_RECORD (a malformed setting) or ERR_SYSTEM (crypt
 * failed); each is logged, no secret is. The output is untouched on failure
 * except for a failure of the settings or of crypt, which leave it zeroed. */
int QELOStrCrypt(const char *szIn, char *szOut, int cbOut) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

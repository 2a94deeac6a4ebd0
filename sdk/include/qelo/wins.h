/* qelo/wins.h - the Windows domain or workgroup of the file server. */
#ifndef QELO_WINS_H
#define QELO_WINS_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* From section [global] of "/usr/qelo/etc/smb.conf": the realm when
 * "security" is exactly "ads", else the workgroup, copied into szBuf
 * (zero-filled for all its cbBuf bytes, the answer cut to fit).
 * *pfIsDomain = 1 when security is exactly "domain" or "ads"; *pfSambaOn,
 * when given, = 1 when "runsamba" of "/etc/qeloinfo.conf" reads "yes" in any
 * case. 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, the reader's code;
 * a missing key is logged). */
int QELOWinsQueryDomain(char *szBuf, int cbBuf, int *pfIsDomain, int *pfSambaOn) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

/* qeloi/autoblock_live.h - whether an address is blocked now.
 *
 * A block lives as the adds of qelo/autoblock.h judge it: the settings'
 * days, 0 or less for ever. The updater asks it when it hands the old FTP
 * deny list to auto-blocking and owes the events of the blocks it made.
 * Never installed; only the updater links it.
 */
#ifndef QELOI_AUTOBLOCK_LIVE_H
#define QELOI_AUTOBLOCK_LIVE_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Whether "/etc/qeloIPs.deny" holds a live record of the dotted address
 * szIP: 1 with the time of its newest live record in *puTime, 0 when none
 * is live (also for a missing or empty deny file), -1 (ERR_BAD_PARAMETER,
 * ERR_BAD_IP_ADDRESS, the settings' codes, the walk's codes). The file is
 * read under its flock, shared. */
int AutoBlockIPLiveSince(const char *szIP, uint32_t *puTime) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

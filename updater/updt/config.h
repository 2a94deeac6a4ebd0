/* updt/config.h - the configuration stage of an update.
 *
 * After the flash partitions have been written, the stage converts the
 * running configuration from the layout of the build being left to the
 * layout of the new one: a fixed sequence of steps, most guarded by a
 * migration flag (updt/flags.h), a few run on every update. Every step runs
 * whatever happened before it and logs its own failures (syslog, LOG_ERR);
 * only the first steps (obsolete files, the saved configuration of the old
 * single-disk models, the FTP accounts) count for the result. A failed stage
 * leaves the steps already done in place: the caller's rollback restores the
 * flash only.
 */
#ifndef UPDT_CONFIG_H
#define UPDT_CONFIG_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs every step in its order. 0, or -1 when an essential step failed. */
int UPDTUpdateConfig(void) SLIB_NOEXCEPT;

/* Replaces the share option "ftp write only" of "/usr/qelo/etc/smb.conf":
 * a line that mentions it is dropped and, when it also holds "yes", the
 * three options "ftp disable list", "ftp disable modify" and "ftp disable
 * download" set to yes stand in its place. The file is rewritten through
 * "/usr/qelo/etc/smb.conf.tmp"; on any failure it stays as it was.
 * 0, or -1 (logged). */
int ConvertFTPWriteOnlyFlag(void) SLIB_NOEXCEPT;

/* Moves the addresses refused in "/etc/hosts.deny" into the address
 * auto-blocking list and removes their deny lines once every one of them
 * is blocked (else the deny file stays whole). With the old FTP auto-deny
 * ("ftpipautodeny" yes) the auto-blocking settings become 5 attempts in 10
 * minutes, never expiring, without mail; the old key goes once that is
 * written. 0 also when some addresses could not be blocked (logged), or -1
 * when the deny file cannot be read or its lines cannot be removed. */
int AutoBlockConvertFTPBlockIP(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

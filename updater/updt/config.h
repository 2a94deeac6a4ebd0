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

SLIB_END_DECLS

#endif

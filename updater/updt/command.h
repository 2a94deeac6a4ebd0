/* updt/command.h - the updater's shell runner, used by the driver, the flash
 * procedures and the configuration stage alike.
 *
 * Commands carry every outside value quoted for the shell (see
 * command/command_internal.h for the builders); the logged command is the
 * command as run.
 */
#ifndef UPDATER_UPDT_COMMAND_H
#define UPDATER_UPDT_COMMAND_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs szCmd through the shell. 0 when it exits with status 0; -1 (logged)
 * when the shell cannot run, the status is not 0 or a signal ended it; -1
 * without running anything for NULL. */
int UPDTExecute(const char *szCmd) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

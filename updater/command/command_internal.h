/* Building shell commands and running them within the appliance's command
 * buffers: the one place the driver, the flash procedures and the
 * configuration stage take their commands from. */
#ifndef UPDATER_COMMAND_COMMAND_INTERNAL_H
#define UPDATER_COMMAND_COMMAND_INTERNAL_H

#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/shell.h"

namespace updt
{

/* Command texts are limited as on the appliance: a longer one is refused,
 * never cut and run. */
constexpr size_t kCommandMax = 256;

using slib::ShellQuote;

/* Runs cmd through UPDTExecute unless it exceeds kCommandMax: -1 then,
 * logged. 0 or -1. */
int ExecuteBounded(const std::string &cmd);

/* Runs cmd through the shell for a caller that judges and logs its outcome
 * itself: the exit status, or -1 when there is none (slib::RunShell) or cmd
 * exceeds kCommandMax (not run, logged). */
int RunStatus(const std::string &cmd);

} // namespace updt

#endif

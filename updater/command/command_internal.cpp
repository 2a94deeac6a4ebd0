/* Building and running the updater's shell commands. */
#include "command_internal.h"

#include <syslog.h>

#include "updt/command.h"

namespace updt
{

int ExecuteBounded(const std::string &cmd)
{
	if (cmd.size() >= kCommandMax) {
		syslog(LOG_ERR, "%s(%d): command of %zu bytes is too long, not run: [%s]", __func__,
		       __LINE__, cmd.size(), cmd.c_str());
		return -1;
	}
	return UPDTExecute(cmd.c_str());
}

int RunStatus(const std::string &cmd)
{
	return slib::RunShell(cmd);
}

} // namespace updt

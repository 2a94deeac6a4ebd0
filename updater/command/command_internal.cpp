/* Building and running the updater's shell commands. */
#include "command_internal.h"

#include <syslog.h>

#include "updt/command.h"

namespace updt
{

namespace
{

bool TooLong(const char *func, const std::string &cmd)
{
	if (cmd.size() < kCommandMax)
		return false;
	syslog(LOG_ERR, "%s(%d): command of %zu bytes is too long, not run: [%s]", func, __LINE__,
	       cmd.size(), cmd.c_str());
	return true;
}

} // namespace

int ExecuteBounded(const std::string &cmd)
{
	if (TooLong(__func__, cmd))
		return -1;
	return UPDTExecute(cmd.c_str());
}

int RunStatus(const std::string &cmd)
{
	if (TooLong(__func__, cmd))
		return -1;
	return slib::RunShell(cmd);
}

} // namespace updt

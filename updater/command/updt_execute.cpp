#include "updt/command.h"

#include <syslog.h>

#include "toolkit/shell.h"

int UPDTExecute(const char *szCmd) noexcept
{
	if (!szCmd)
		return -1;
	/* A command killed by a signal (a dd cut off half-way) has failed. */
	int ret = slib::RunShell(szCmd);
	if (ret == 0)
		return 0;
	syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd,
	       ret);
	return -1;
}

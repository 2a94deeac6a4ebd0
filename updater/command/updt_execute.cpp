/* Running a shell command for the updater. */
#include "updt/command.h"

#include <cstdlib>
#include <sys/wait.h>
#include <syslog.h>

int UPDTExecute(const char *szCmd) noexcept
{
	if (!szCmd)
		return -1;
	int status = system(szCmd);
	/* A command killed by a signal (a dd cut off half-way) has failed. */
	int ret = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	if (ret == 0)
		return 0;
	syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd,
	       ret);
	return -1;
}

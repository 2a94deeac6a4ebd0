/* Telling the system daemon that accounts changed. */
#include "qelo/user.h"

#include <csignal>

#include "slibi/fail.h"
#include "slib/proc.h"

namespace
{
constexpr char kSrc[] = "scemd_notify";
} // namespace

int QELOScemdNotify(int iSignal) noexcept
{
	/* 0 and -1 would reach whole process groups, 1 is init: a pid file
	 * naming them is no daemon to tell. */
	int pid = SLIBProcPidFileRead(QELO_SCEMD_PID_FILE);
	if (pid <= 1)
		return 0;
	if (kill(pid, iSignal) != 0)
		return SLIB_FAIL(ERR_SYSTEM);
	return 0;
}

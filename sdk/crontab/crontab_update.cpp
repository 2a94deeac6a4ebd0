#include "qelo/crontab.h"

#include <csignal>
#include <cstring>
#include <syslog.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/writer_lock.h"
#include "internal/log.h"
#include "slib/file.h"
#include "slib/proc.h"
#include "toolkit/paths.h"

namespace
{

constexpr char kSrc[] = "crontab_update";
/* The source the log lines have always named, which readers of the log
 * look for; failures record this file. */
constexpr char kLogSrc[] = "crontab_update_crontab";
constexpr char kCrondPid[] = "/var/run/crond.pid";

/* The pid file is read here, not expanded by a shell: a file holding "-1"
 * or "0" must not reach every process or the whole group. */
void HupCrond()
{
	int pid = SLIBProcPidFileRead(kCrondPid);
	if (pid <= 1 || kill(pid, SIGHUP) != 0)
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to hup crond", kLogSrc, __LINE__);
}

int Fail(int line, const char *what)
{
	slib::SLIBILog(LOG_ERR, "%s (%d) Failed to %s in crontab (0x%x)", kLogSrc, line, what,
	               SLIBErrGet());
	return -1;
}

} // namespace

int QELOCrontabUpdate(const char *szCommand, const char *szLine) noexcept
{
	/* An empty command is found in every line: it would pick whatever job
	 * comes first. A line feed would add a line of its own to root's table. */
	if (!szCommand || !*szCommand || std::strchr(szCommand, '\n'))
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	/* Held from the read of the crontab to its rename or append, as by
	 * every writer of it: a writer that read the file before another's
	 * change would drop that change with the old file. */
	int fd = slib::SLIBIWriterLock(slib::kCrontab);
	if (fd < 0) {
		SLIBErrSet(fd == -1 ? ERR_OPEN_FAILED : ERR_LOCK_FAILED, kSrc, __LINE__);
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to lock %s.lock (0x%x)", kLogSrc, __LINE__,
		               slib::kCrontab, SLIBErrGet());
		return -1;
	}
	slib::UniqueFd lock{fd};
	if (szLine) {
		char existing[128];
		int found =
		        SLIBFileGetLine(slib::kCrontab, szCommand, existing, sizeof(existing), 0);
		if (found < 0)
			return Fail(__LINE__, "get line");
		if (found == 0) {
			if (SLIBFileAddLine(slib::kCrontab, nullptr, szLine, OP_FIND_PREFIX) < 1)
				return Fail(__LINE__, "add line");
		} else if (SLIBFileSetLine(slib::kCrontab, szCommand, szLine, 0) < 1) {
			return Fail(__LINE__, "set line");
		}
	} else if (SLIBFileSetLine(slib::kCrontab, szCommand, nullptr, 0) < 0) {
		return Fail(__LINE__, "remove line");
	}
	HupCrond();
	return 0;
}

#include "qelo/crontab.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include "crontab_internal.h"
#include "internal/log.h"
#include "slib/proc.h"
#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/writer_lock.h"

namespace
{

constexpr char kSrc[] = "crontab_update";
/* The source the log lines have always named, which readers of the log
 * look for; failures record this file. */
constexpr char kLogSrc[] = "crontab_update_crontab";
constexpr char kCrondPid[] = "/var/run/crond.pid";
/* A command's line of this length or more is never replaced. */
constexpr size_t kLineMax = 127;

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

/* Copies the crontab to out with the command's first line replaced by
 * szLine, or dropped when szLine is NULL; szLine is appended when no line
 * runs the command. 1 when the copy differs, 0 when nothing changed, -1. */
int CopyReplacing(FILE *in, slib::FileReplace &out, const char *szCommand, const char *szLine)
{
	bool found = false, ended = true;
	if (in) {
		slib::LineReader lines(in);
		int got;
		while ((got = lines.Read()) > 0) {
			std::string_view raw = lines.Raw();
			std::string_view text = raw.substr(0, raw.find('\n'));
			if (!found &&
			    qelo::CrontabLineRuns(text.substr(0, text.find('\0')), szCommand)) {
				found = true;
				if (szLine && text.size() > kLineMax)
					return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
				if (szLine && (out.Write(szLine) != 0 || out.Write("\n") != 0))
					return SLIB_FAIL(slib::SLIBIWriteErr(errno));
				continue;
			}
			if (out.Write(raw) != 0)
				return SLIB_FAIL(slib::SLIBIWriteErr(errno));
			ended = raw.back() == '\n';
		}
		if (got < 0)
			return SLIB_FAIL(ERR_READ_FAILED);
	}
	if (found || !szLine)
		return found ? 1 : 0;
	if ((!ended && out.Write("\n") != 0) || out.Write(szLine) != 0 || out.Write("\n") != 0)
		return SLIB_FAIL(slib::SLIBIWriteErr(errno));
	return 1;
}

/* The crontab rewritten whole, its owner and mode kept (a missing one is
 * made 0644). 0, or -1 with the code. */
int Rewrite(const char *szCommand, const char *szLine)
{
	/* Never a link's target, nor a FIFO that would hold the writer. */
	slib::StdioFile in{slib::SLIBIFopenRegular(slib::kCrontab, O_RDONLY | O_NOFOLLOW)};
	if (!in && errno != ENOENT)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	struct stat st;
	if (in && fstat(fileno(in.get()), &st) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	slib::FileReplace out;
	if (out.Begin(slib::kCrontab) != 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	if (in) {
		out.SetOwner(st.st_uid, st.st_gid);
		out.SetMode(st.st_mode);
	}
	int changed = CopyReplacing(in.get(), out, szCommand, szLine);
	if (changed <= 0)
		return changed;
	if (out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}

} // namespace

int QELOCrontabUpdate(const char *szCommand, const char *szLine) noexcept
{
	/* An empty command names no job. A line feed would add a line of its
	 * own to root's table. */
	if (!szCommand || !*szCommand || std::strchr(szCommand, '\n') ||
	    (szLine && std::strchr(szLine, '\n')))
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	/* Held from the read of the crontab to its rename, as by every writer
	 * of it: a writer that read the file before another's change would
	 * drop that change with the old file. */
	int fd = slib::SLIBIWriterLock(slib::kCrontab);
	if (fd < 0) {
		SLIBErrSet(fd == -1 ? ERR_OPEN_FAILED : ERR_LOCK_FAILED, kSrc, __LINE__);
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to lock %s.lock (0x%x)", kLogSrc, __LINE__,
		               slib::kCrontab, SLIBErrGet());
		return -1;
	}
	slib::UniqueFd lock{fd};
	if (Rewrite(szCommand, szLine) < 0)
		return Fail(__LINE__, szLine ? "set line" : "remove line");
	HupCrond();
	return 0;
}

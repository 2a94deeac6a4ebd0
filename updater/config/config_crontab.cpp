/* Dropping obsolete lines from the system crontab. */
#include "config_internal.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/writer_lock.h"
#include "command/command_internal.h"
#include "toolkit/paths.h"
#include "updt/status.h"

namespace updt::config
{

namespace
{

struct Edit {
	const char *pattern; /* grep's basic expression */
	const char *filter_failed, *replace_failed;
};

constexpr Edit kEdits[] = {
        {"vacuumdb", "Failed to remove vacuumdb from crontab.",
         "Failed to remove vacuumdb from crontab."},
        {"/bin/rm -f /var/log/\\*.html",
         "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
         "Failed to remove \"rm -f /var/log/*.html\" from crontab."},
};

enum class Outcome { kDone, kFilterFailed, kReplaceFailed };

/* The filtered crontab goes to a unique sibling, which replaces the crontab
 * only when grep read it through and wrote every line (status 0, or 1 when
 * no line is left), keeping its owner and mode. The crontab's writers' lock
 * is held from grep's read to the rename, so no schedule written meanwhile
 * is dropped with the old file. */
Outcome Filter(const char *pattern, const struct stat &st)
{
	slib::UniqueFd lock{slib::SLIBIWriterLock(slib::kCrontab)};
	if (!lock)
		return Outcome::kFilterFailed;
	slib::FileReplace out;
	if (out.Begin(slib::kCrontab) != 0)
		return Outcome::kFilterFailed;
	out.SetOwner(st.st_uid, st.st_gid);
	out.SetMode(st.st_mode);
	/* grep writes the sibling by its name. */
	if (out.Name() != 0)
		return Outcome::kFilterFailed;
	int status = RunStatus(std::string("grep -v ") + ShellQuote(pattern) + " " +
	                       slib::kCrontab + " > " + ShellQuote(out.TmpPath()));
	if (status != 0 && status != 1)
		return Outcome::kFilterFailed;
	if (out.Commit() != 0)
		return Outcome::kReplaceFailed;
	return Outcome::kDone;
}

} // namespace

void DropCrontabLines(CrontabLines which)
{
	const Edit &edit = kEdits[static_cast<int>(which)];
	struct stat st;
	Outcome outcome = Outcome::kFilterFailed;
	if (stat(slib::kCrontab, &st) != 0) {
		if (errno == ENOENT)
			return; /* nothing to clean; a missing crontab stays missing */
	} else if (S_ISREG(st.st_mode)) {
		/* grep would wait for ever on a FIFO at the name. */
		outcome = Filter(edit.pattern, st);
	}
	switch (outcome) {
	case Outcome::kDone:
		return;
	case Outcome::kFilterFailed:
		UPDTStepError(LOG_ERR, "%s(%d) %s", __FILE_NAME__, __LINE__, edit.filter_failed);
		return;
	case Outcome::kReplaceFailed:
		UPDTStepError(LOG_ERR, "%s(%d) %s", __FILE_NAME__, __LINE__, edit.replace_failed);
		return;
	}
}

} // namespace updt::config

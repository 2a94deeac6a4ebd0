/* Dropping obsolete lines from the system crontab. */
#include "config_internal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "internal/command.h"

namespace updt::config
{

namespace
{

constexpr char kCrontab[] = "/etc/crontab";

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
 * no line is left), keeping its owner and mode. */
Outcome Filter(const char *pattern, const struct stat &st)
{
	char tmp[] = "/etc/crontab.XXXXXX";
	slib::UniqueFd fd(mkostemp(tmp, O_CLOEXEC));
	if (!fd)
		return Outcome::kFilterFailed;
	int status = RunShell(std::string("grep -v ") + ShellQuote(pattern) + " " + kCrontab +
	                      " > " + ShellQuote(tmp));
	if (status != 0 && status != 1) {
		(void) unlink(tmp);
		return Outcome::kFilterFailed;
	}
	if (fchown(fd.get(), st.st_uid, st.st_gid) != 0 ||
	    fchmod(fd.get(), st.st_mode & 07777) != 0 || fsync(fd.get()) != 0 || fd.Close() != 0 ||
	    rename(tmp, kCrontab) != 0) {
		(void) unlink(tmp);
		return Outcome::kReplaceFailed;
	}
	slib::UniqueFd dir(open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (dir)
		(void) fsync(dir.get());
	return Outcome::kDone;
}

} // namespace

void DropCrontabLines(CrontabLines which)
{
	const Edit &edit = kEdits[static_cast<int>(which)];
	struct stat st;
	Outcome outcome = Outcome::kFilterFailed;
	if (stat(kCrontab, &st) == 0)
		outcome = Filter(edit.pattern, st);
	else if (errno == ENOENT)
		return; /* nothing to clean; a missing crontab stays missing */
	switch (outcome) {
	case Outcome::kDone:
		return;
	case Outcome::kFilterFailed:
		syslog(LOG_ERR, "%s(%d) %s", __FILE_NAME__, __LINE__, edit.filter_failed);
		return;
	case Outcome::kReplaceFailed:
		syslog(LOG_ERR, "%s(%d) %s", __FILE_NAME__, __LINE__, edit.replace_failed);
		return;
	}
}

} // namespace updt::config

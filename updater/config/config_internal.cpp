/* Removals, shell commands and the saved configuration of the stage. */
#include "config_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/command.h"
#include "updt/driver.h"

namespace updt::config
{

namespace
{

/* Runs cmd; a failure, an exit status other than 0 included, is logged. */
bool RunChecked(const std::string &cmd, int line)
{
	errno = 0;
	if (RunShell(cmd) == 0)
		return true;
	int err = errno;
	syslog(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", __FILE_NAME__,
	       line, kFunc, cmd.c_str(), err, strerror(err));
	return false;
}

} // namespace

bool RemoveFile(const char *path, const std::string &what, const char *file, int line)
{
	if (unlink(path) == 0 || errno == ENOENT)
		return true;
	int err = errno;
	syslog(LOG_ERR, "%s:%d(%s) %s, errno=(%d)[%s]", file, line, kFunc, what.c_str(), err,
	       strerror(err));
	return false;
}

int RunShell(const std::string &cmd)
{
	int status = system(cmd.c_str());
	if (status == -1 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

bool SaveWriteableConfig(bool fRemove)
{
	std::string dir = ShellQuote(std::string(gszVolume) + "/s@vedconfig");
	bool ok = RunChecked("/bin/mkdir -p " + dir, __LINE__);
	/* The patterns stay for the shell to expand: an empty folder hands cp
	 * the pattern itself, and the save fails. */
	ok = RunChecked("/bin/cp -a /writeable/configs/* /writeable/logs/* " + dir, __LINE__) && ok;
	if (!ok || !fRemove)
		return ok;
	ok = RemoveFile("/etc/rc", "Failed to remove /etc/rc", __FILE_NAME__, __LINE__);
	return RemoveFile("/etc/fstab", "Failed to remove /etc/fstab", __FILE_NAME__, __LINE__) &&
	       ok;
}

void TightenPermissions()
{
	for (const char *path : {"/usr/qelo/etc/private/smbpasswd", "/etc/shadow"}) {
		struct stat st;
		if (stat(path, &st) == 0)
			(void) chmod(path, st.st_mode & 07770);
	}
}

} // namespace updt::config

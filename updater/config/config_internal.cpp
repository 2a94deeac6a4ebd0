/* Removals, shell commands and the saved configuration of the stage. */
#include "config_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "command/command_internal.h"
#include "updt/driver.h"
#include "qelo/user.h"
#include "updt/status.h"
#include "updt/step_files.h"

namespace updt::config
{

namespace
{

/* Runs cmd; a failure, an exit status other than 0 included, is logged. */
bool RunChecked(const std::string &cmd, int line)
{
	errno = 0;
	if (RunStatus(cmd) == 0)
		return true;
	int err = errno;
	UPDTStepError(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]",
	              __FILE_NAME__, line, kFunc, cmd.c_str(), err, strerror(err));
	return false;
}

void LogRemoveFailure(const char *what, const char *file, int line)
{
	int err = errno;
	UPDTStepError(LOG_ERR, "%s:%d(%s) %s, errno=(%d)[%s]", file, line, kFunc, what, err,
	              strerror(err));
}

struct BootFile {
	const char *path, *second_name, *what;
};

/* The old firmware cannot start without both; a failed stage brings it
 * back, so they go together or not at all. */
constexpr BootFile kBootFiles[] = {
        {UPDT_BOOT_RC, UPDT_BOOT_RC_REMOVING, "Failed to remove " UPDT_BOOT_RC},
        {UPDT_BOOT_FSTAB, UPDT_BOOT_FSTAB_REMOVING, "Failed to remove " UPDT_BOOT_FSTAB},
};

/* Each file first gets a second name (one left by a killed run goes), so
 * that a file already removed comes back when a later one cannot go. A
 * file that cannot have a second name could not be removed either. */
bool RemoveBootFiles()
{
	constexpr size_t kCount = std::size(kBootFiles);
	bool ok = true;
	size_t named = 0, removed = 0;
	for (; named < kCount; named++) {
		const BootFile &f = kBootFiles[named];
		(void) unlink(f.second_name);
		if (link(f.path, f.second_name) != 0 && errno != ENOENT) {
			LogRemoveFailure(f.what, __FILE_NAME__, __LINE__);
			ok = false;
			break;
		}
	}
	for (; ok && removed < named; removed++) {
		const BootFile &f = kBootFiles[removed];
		if (unlink(f.path) != 0 && errno != ENOENT) {
			LogRemoveFailure(f.what, __FILE_NAME__, __LINE__);
			ok = false;
			break;
		}
	}
	for (size_t i = 0; i < named; i++) {
		const BootFile &f = kBootFiles[i];
		if (!ok && i < removed)
			(void) rename(f.second_name, f.path);
		else
			(void) unlink(f.second_name);
	}
	return ok;
}

} // namespace

bool RemoveFile(const char *path, const std::string &what, const char *file, int line)
{
	if (unlink(path) == 0 || errno == ENOENT)
		return true;
	LogRemoveFailure(what.c_str(), file, line);
	return false;
}

bool SaveWriteableConfig(bool fRemove)
{
	std::string dir = ShellQuote(std::string(gszVolume) + "/" + UPDT_SAVED_CONFIG_DIR);
	bool ok = RunChecked("/bin/mkdir -p " + dir, __LINE__);
	/* The patterns stay for the shell to expand: an empty folder hands cp
	 * the pattern itself, and the save fails. */
	ok = RunChecked("/bin/cp -a /writeable/configs/* /writeable/logs/* " + dir, __LINE__) && ok;
	if (!ok || !fRemove)
		return ok;
	return RemoveBootFiles();
}

void TightenPermissions()
{
	for (const char *path : {QELO_USER_SMBPASSWD, QELO_USER_SHADOW}) {
		struct stat st;
		if (stat(path, &st) == 0)
			(void) chmod(path, st.st_mode & 07770);
	}
}

} // namespace updt::config

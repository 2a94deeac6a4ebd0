/* Each network-backup set's saved configuration moved into its "@app" folder. */
#include "updt/migrate.h"
#include "updt/status.h"
#include "updt/step_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <syslog.h>

namespace
{

constexpr char kNetBackup[] = UPDT_NET_BACKUP_DIR;

struct DirCloser {
	void operator()(DIR *dir) const { (void) closedir(dir); }
};

/* "@app" of a set directory, made when missing; false when it cannot be had. */
bool EnsureAppDir(const char *path)
{
	struct stat st;
	if (stat(path, &st) == 0)
		return true;
	if (errno != ENOENT) {
		UPDTStepError(LOG_ERR, "%s:%d Failed to stat [%s], errno=[%d/%m]", __FILE_NAME__,
		              __LINE__, path, errno);
		return false;
	}
	if (mkdir(path, 0777) != 0) {
		UPDTStepError(LOG_ERR, "%s:%d Failed to mkdir!! szPath=[%s], errno=[%d/%m]",
		              __FILE_NAME__, __LINE__, path, errno);
		return false;
	}
	if (chmod(path, 0777) != 0)
		UPDTStepError(LOG_ERR, "%s:%d Failed to chmod!! szPath=[%s], errno=[%d/%m]",
		              __FILE_NAME__, __LINE__, path, errno);
	return true;
}

} // namespace

void MoveNetBackupConfig(void) noexcept
{
	std::unique_ptr<DIR, DirCloser> dir{opendir(kNetBackup)};
	if (!dir)
		return;
	while (const dirent *entry = readdir(dir.get())) {
		if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
			continue;
		char from[1024], app[1024], to[1024];
		struct stat st;
		if (std::snprintf(from, sizeof(from), "%s/%s/%s", kNetBackup, entry->d_name,
		                  UPDT_NET_BACKUP_CONFIG) >= static_cast<int>(sizeof(from)) ||
		    stat(from, &st) != 0)
			continue;
		std::snprintf(app, sizeof(app), "%s/%s/%s", kNetBackup, entry->d_name,
		              UPDT_NET_BACKUP_APP_DIR);
		if (!EnsureAppDir(app))
			continue;
		/* The set names are chosen by remote peers: the move is a rename,
		 * no shell ever sees them. Its result is not looked at. */
		if (std::snprintf(to, sizeof(to), "%s/%s", app, UPDT_NET_BACKUP_CONFIG) <
		    static_cast<int>(sizeof(to)))
			(void) rename(from, to);
	}
}

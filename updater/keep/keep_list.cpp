/* The list of the files an update keeps, and whether a path is one. */
#include "keep_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <map>
#include <set>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "qelo/backup.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "qeloi/writer_files.h"
#include "slib/file.h"
#include "toolkit/dir_sync.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/write_all.h"
#include "toolkit/shared_dir.h"
#include "toolkit/trust.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/keep.h"
#include "updt/status.h"
#include "updt/step_files.h"

namespace updt::keep
{

namespace
{

/* Every fixed file of /etc, /usr/qelo/etc and the packages that a pre-flash
 * conversion or a step of the configuration stage writes, removes or
 * creates, with the temporaries and marks its writers leave when cut short
 * (those found after a restore would put back what the restore undid). */
constexpr const char *kFixedPaths[] = {
        slib::kQeloInfo,
        slib::kRsyncdConf,
        slib::kRsyncdSecrets,
        UPDT_RSYNCD_SECRETS_TMP,
        QELO_GROUP_FILE,
        QELOI_GROUP_TMP,
        QELO_GROUP_DESC_FILE,
        QELOI_GROUP_DESC_TMP,
        QELO_USER_PASSWD,
        QELOI_PASSWD_TMP,
        QELOI_PASSWD_TMP_COMPLETE,
        QELOI_PASSWD_RENAMES,
        QELO_USER_SHADOW,
        QELOI_SHADOW_TMP,
        QELO_USER_MISC,
        QELOI_USER_MISC_TMP,
        UPDT_MAIL_DIR,
        SZF_LOCALBKP_CONF,
        SZF_NETBKP_CONF,
        slib::kCrontab,
        UPDT_PROFILE,
        UPDT_BOOT_RC,
        UPDT_BOOT_RC_REMOVING,
        UPDT_BOOT_FSTAB,
        UPDT_BOOT_FSTAB_REMOVING,
        QELOI_HOSTS_DENY,
        QELOI_BLOCK_LIST,
        QELOI_EVENT_LOG_CONF,
        UPDT_FTP_BLOCK_PENDING,
        UPDT_RC_ATALK,
        UPDT_PAPD_CONF,
        UPDT_JUMBO_FRAME_SCRIPT,
        UPDT_MANUTIL_CONF,
        UPDT_PHP_INI,
        QELO_SHARE_CONF,
        QELO_SHARE_CONF_TMP,
        QELO_USER_SMBPASSWD,
        QELOI_SMBPASSWD_TMP,
        QELOI_FTP_CHROOT_LIST,
        QELOI_AFPD_CONF,
        QELOI_AFPD_CONF_TMP,
        UPDT_MYSQL_ERRMSG_SYS,
        UPDT_MYSQL_ERRMSG_TXT,
};

constexpr char kIfcfg[] = QELOI_IFCFG_PREFIX;
constexpr char kNetBackup[] = UPDT_NET_BACKUP_DIR;

/* The interface files there are, and those of the bond and its ports,
 * which a change of the bonding mode may create. */
void AddInterfaceFiles(std::vector<std::string> *paths)
{
	for (const char *name : {"bond0", "eth0", "eth1"})
		paths->push_back(std::string(kIfcfg) + name);
	glob_t found = {};
	if (glob((std::string(kIfcfg) + "*").c_str(), 0, nullptr, &found) == 0)
		for (size_t i = 0; i < found.gl_pathc; i++)
			paths->push_back(found.gl_pathv[i]);
	globfree(&found);
}

/* Each network-backup set's saved configuration, which moves into the
 * set's "@app", made for it. */
void AddNetBackupFiles(std::vector<std::string> *paths)
{
	DIR *dir = opendir(kNetBackup);
	if (!dir)
		return;
	while (const struct dirent *e = readdir(dir)) {
		std::string set = std::string(kNetBackup) + "/" + e->d_name;
		struct stat st;
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") ||
		    stat(set.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
			continue;
		const std::string app = set + "/" + UPDT_NET_BACKUP_APP_DIR;
		paths->push_back(set + "/" + UPDT_NET_BACKUP_CONFIG);
		paths->push_back(app + "/" + UPDT_NET_BACKUP_CONFIG);
		paths->push_back(app);
	}
	closedir(dir);
}

} // namespace

std::vector<std::string> PathsToKeep()
{
	std::vector<std::string> paths(std::begin(kFixedPaths), std::end(kFixedPaths));
	AddInterfaceFiles(&paths);
	AddNetBackupFiles(&paths);
	/* The old single-disk models' saved configuration, on the volume. */
	paths.push_back(std::string(gszVolume) + "/" + UPDT_SAVED_CONFIG_DIR);
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}

namespace
{

/* One name of a folder: no slash, not "." nor "..". */
bool OneName(std::string_view name)
{
	return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos;
}

} // namespace

bool Keepable(const std::string &path)
{
	for (const char *fixed : kFixedPaths)
		if (path == fixed)
			return true;
	if (path == std::string(gszVolume) + "/s@vedconfig")
		return true;
	const std::string_view p = path;
	if (p.starts_with(kIfcfg))
		return OneName(p.substr(sizeof(kIfcfg) - 1));
	if (!p.starts_with(std::string(kNetBackup) + "/"))
		return false;
	const std::string_view rest = p.substr(sizeof(kNetBackup));
	const size_t slash = rest.find('/');
	if (slash == rest.npos || !OneName(rest.substr(0, slash)))
		return false;
	const std::string_view file = rest.substr(slash);
	return file == "/configbackup.dss" || file == "/@app/configbackup.dss" || file == "/@app";
}

} // namespace updt::keep

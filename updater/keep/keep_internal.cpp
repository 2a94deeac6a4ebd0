/* The record of the kept settings: its place, its paths and its index. */
#include "keep_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <glob.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/write_all.h"
#include "toolkit/dir_sync.h"
#include "toolkit/paths.h"
#include "updt/driver.h"
#include "updt/keep.h"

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
        "/etc/rsyncd.secrets.tmp",
        "/etc/group",
        "/etc/group_tmp",
        "/etc/group_desc",
        "/etc/group_desc.tmp",
        "/etc/passwd",
        "/etc/passwd.tmp",
        "/etc/passwd.tmp.complete",
        "/etc/passwd.renames",
        "/etc/shadow",
        "/etc/shadow.tmp",
        "/etc/qelouser.conf",
        "/etc/qelouser.conf.tmp",
        "/etc/mail",
        "/etc/qelolocalbkp.conf",
        "/etc/qelonetbkp.conf",
        slib::kCrontab,
        "/etc/profile",
        "/etc/rc",
        "/etc/rc.removing",
        "/etc/fstab",
        "/etc/fstab.removing",
        "/etc/hosts.deny",
        "/etc/qeloIPs.deny",
        "/etc/qelolog.conf",
        "/etc/ftpblock.pending",
        "/usr/qelo/etc/rc.atalk",
        "/usr/qelo/etc/papd.conf",
        "/usr/qelo/etc/rc.d/S78JumboFrame.sh",
        "/usr/qelo/etc/manutil.conf",
        "/usr/qelo/etc/php.ini",
        "/usr/qelo/etc/smb.conf",
        "/usr/qelo/etc/smb.conf.tmp",
        "/usr/qelo/etc/private/smbpasswd",
        "/usr/qelo/etc/private/smbpasswd.tmp",
        "/usr/qelo/etc/ftpchroot.conf",
        "/usr/qelo/etc/afpd.conf",
        "/usr/qelo/etc/afpd.conf.tmp",
        "/var/packages/SqueezeCenter/target/MySQL/errmsg.sys",
        "/var/packages/SqueezeCenter/target/MySQL/errmsg.txt",
};

constexpr char kIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-";
constexpr char kNetBackup[] = "/var/services/NetBackup";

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
		paths->push_back(set + "/configbackup.dss");
		paths->push_back(set + "/@app/configbackup.dss");
		paths->push_back(set + "/@app");
	}
	closedir(dir);
}

} // namespace

bool g_kept_by_this_run = false;

std::string KeptDir()
{
	return std::string(gszWorkDir) + "/" UPDT_KEPT_SETTINGS_DIR;
}

std::string KeptIndex()
{
	return KeptDir() + "/index";
}

std::string RestoreMark()
{
	return KeptDir() + "/restoring";
}

bool HaveRecord()
{
	/* Before the working folder is entered there is no record to speak of. */
	return gszWorkDir[0] == '/' && access(KeptIndex().c_str(), F_OK) == 0;
}

namespace
{

constexpr char kSystemVersion[] = "/etc.defaults/VERSION";

std::string ReadAll(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

} // namespace

std::string OriginPath()
{
	return KeptDir() + "/origin";
}

std::string Origin()
{
	const std::string system = ReadAll(kSystemVersion);
	return std::to_string(system.size()) + "\n" + system +
	       ReadAll(std::string(gszWorkDir) + "/VERSION");
}

bool RecordOfThisSystem()
{
	if (!HaveRecord())
		return false;
	const std::string now = Origin();
	const size_t line = now.find('\n');
	const std::string system = now.substr(0, line + 1 + std::stoul(now.substr(0, line)));
	return ReadAll(OriginPath()).starts_with(system);
}

bool RecordOfThisUpdate()
{
	return HaveRecord() && ReadAll(OriginPath()) == Origin();
}

std::vector<std::string> PathsToKeep()
{
	std::vector<std::string> paths(std::begin(kFixedPaths), std::end(kFixedPaths));
	AddInterfaceFiles(&paths);
	AddNetBackupFiles(&paths);
	/* The old single-disk models' saved configuration, on the volume. */
	paths.push_back(std::string(gszVolume) + "/s@vedconfig");
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}

std::string ContentPath(size_t n)
{
	return KeptDir() + "/" + std::to_string(n);
}

std::string IndexLine(const Entry &entry)
{
	if (!entry.existed)
		return "A\t" + entry.path + "\n";
	char head[64];
	(void) snprintf(head, sizeof(head), "F\t%o\t%u\t%u\t", static_cast<unsigned>(entry.mode),
	                static_cast<unsigned>(entry.uid), static_cast<unsigned>(entry.gid));
	return head + entry.path + "\n";
}

bool ParseIndexLine(const std::string &line, Entry *entry)
{
	if (line.starts_with("A\t") && line.size() > 3 && line[2] == '/') {
		*entry = Entry{.path = line.substr(2)};
		return true;
	}
	unsigned mode = 0, uid = 0, gid = 0;
	int used = 0;
	if (sscanf(line.c_str(), "F\t%o\t%u\t%u\t%n", &mode, &uid, &gid, &used) != 3 || used <= 0 ||
	    line.c_str()[used] != '/')
		return false;
	*entry = Entry{.existed = true,
	               .mode = static_cast<mode_t>(mode & 07777),
	               .uid = static_cast<uid_t>(uid),
	               .gid = static_cast<gid_t>(gid),
	               .path = line.substr(static_cast<size_t>(used))};
	return true;
}

int CopyData(int from, int to)
{
	char buf[65536];
	for (;;) {
		ssize_t got = read(from, buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return got < 0 ? -1 : 0;
		if (slib::SLIBIWriteAll(to, buf, static_cast<size_t>(got)) != 0)
			return -1;
	}
}

void RemoveRecord()
{
	if (gszWorkDir[0] != '/')
		return;
	const std::string dir = KeptDir();
	if (access(dir.c_str(), F_OK) != 0)
		return;
	if (unlink(KeptIndex().c_str()) == 0)
		(void) slib::SyncDir(dir.c_str());
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	if (ec)
		syslog(LOG_ERR, "%s(%d): fail to remove %s, errno = %d", __func__, __LINE__,
		       dir.c_str(), ec.value());
	else
		(void) slib::SyncParentDir(dir.c_str());
}

} // namespace updt::keep

/* The record of the kept settings: its place, its paths and its index. */
#include "keep_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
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
#include "updt/driver.h"
#include "updt/keep.h"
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

bool g_kept_by_this_run = false;
std::string g_earlier_kept_dir;

std::string KeptDir()
{
	if (!g_earlier_kept_dir.empty())
		return g_earlier_kept_dir;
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

constexpr char kSystemVersion[] = UPDT_SYSTEM_VERSION;

} // namespace

std::string ReadAll(const std::string &path)
{
	slib::StdioFile in{slib::SLIBIFopenRegular(path.c_str())};
	std::string all;
	if (!in)
		return all;
	slib::LineReader lines(in.get());
	while (lines.Read() > 0)
		all += lines.Raw();
	return all;
}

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
	paths.push_back(std::string(gszVolume) + "/" + UPDT_SAVED_CONFIG_DIR);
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

int KeptKeyValue(const char *path, const char *key, char *value, int size)
{
	slib::StdioFile index{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (!index)
		return -1;
	slib::LineReader lines(index.get());
	size_t n = 0;
	for (std::string_view line; lines.Next(&line); n++) {
		Entry entry;
		if (ParseIndexLine(std::string(line), &entry) && entry.path == path)
			return entry.existed ? SLIBFileGetKeyValue(ContentPath(n).c_str(), key,
			                                           value, size, 0)
			                     : 0;
	}
	return lines.Failed() ? -1 : 0;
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

std::string StatesPath()
{
	return KeptDir() + "/states";
}

std::string HomesPath()
{
	return KeptDir() + "/homes";
}

std::string DigestOf(int fd)
{
	struct sha256_ctx ctx;
	sha256_init(&ctx);
	unsigned char buf[65536];
	for (off_t at = 0;;) {
		const ssize_t got = pread(fd, buf, sizeof(buf), at);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return "";
		if (got == 0)
			break;
		sha256_update(&ctx, static_cast<size_t>(got), buf);
		at += got;
	}
	uint8_t digest[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(digest), digest);
	std::string hex;
	for (uint8_t byte : digest) {
		char two[3];
		(void) snprintf(two, sizeof(two), "%02x", byte);
		hex += two;
	}
	return hex;
}

std::string StateOf(const std::string &path)
{
	slib::UniqueFd fd{slib::SLIBIOpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW)};
	if (fd)
		return DigestOf(fd.get());
	return errno == ENOENT ? kGone : "";
}

namespace
{

/* While the update notes its writes: for each name of the record's index,
 * every state the update knows it in (as kept, and as it wrote it). */
using Known = std::map<std::string, std::set<std::string>>;
constinit Known *g_known = nullptr;

void AppendState(const std::string &line, const char *path)
{
	slib::UniqueFd states{
	        open(StatesPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
	/* A state not recorded makes the restore leave the file as it is (and
	 * say so), never put it back over another's change. */
	if (!states || slib::SLIBIWriteAll(states.get(), line.data(), line.size()) != 0 ||
	    fdatasync(states.get()) != 0 || states.Close() != 0)
		syslog(LOG_ERR, "%s(%d): fail to record the update's write of %s, errno = %d",
		       "UPDTKeepSettings", __LINE__, path, errno);
}

/* The digest of a sealed sibling, which its writer may hold open for
 * writing only: read through a descriptor of its own. */
std::string DigestOfSealed(int fd)
{
	const std::string self = "/proc/self/fd/" + std::to_string(fd);
	slib::UniqueFd in{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
	return in ? DigestOf(in.get()) : "";
}

/* A file the update makes where none was begins empty. */
bool EmptyWhereNoneWas(const std::set<std::string> &known, const std::string &state)
{
	static constexpr char kEmpty[] =
	        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
	return state == kEmpty && known.contains(kGone);
}

/* Called with the writer's lock held, before its change: a file that
 * holds what the update does not know was changed by another first, and
 * the update's new content carries that change. */
void NoteWrite(const char *path, int fd, slib::FileChange change)
{
	const int err = errno;
	const auto known = g_known ? g_known->find(path) : Known::iterator{};
	if (g_known && known != g_known->end()) {
		if (change != slib::FileChange::kInPlaceAfter) {
			const std::string before = StateOf(path);
			if (!known->second.contains(before) &&
			    !EmptyWhereNoneWas(known->second, before))
				AppendState(std::string(kMixed) + "\t" + path + "\n", path);
		}
		const std::string after = change == slib::FileChange::kSealed ? DigestOfSealed(fd)
		                          : change == slib::FileChange::kInPlaceAfter
		                                  ? StateOf(path)
		                                  : std::string(kGone);
		if (after.empty())
			syslog(LOG_ERR, "%s(%d): fail to read the update's write of %s, errno = %d",
			       "UPDTKeepSettings", __LINE__, path, errno);
		else if (after != kGone || change == slib::FileChange::kInPlaceAfter) {
			/* A name the update removed holds its own state too. */
			known->second.insert(after);
			AppendState(after + "\t" + path + "\n", path);
		}
	}
	errno = err;
}

} // namespace

void NoteWrites()
{
	StopNotingWrites();
	auto *known = new Known;
	slib::StdioFile in{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (in) {
		slib::LineReader lines(in.get());
		Entry entry;
		size_t n = 0;
		for (std::string_view line; lines.Next(&line); n++)
			if (ParseIndexLine(std::string(line), &entry))
				(*known)[entry.path].insert(entry.existed ? StateOf(ContentPath(n))
				                                          : std::string(kGone));
	}
	ForEachState([known](const std::string &state, const std::string &path) {
		if (known->contains(path))
			(*known)[path].insert(state);
	});
	g_known = known;
	slib::SetReplaceObserver(NoteWrite);
}

void ForEachState(const std::function<void(const std::string &, const std::string &)> &fn)
{
	slib::StdioFile in{slib::SLIBIFopenRegular(StatesPath().c_str())};
	if (!in)
		return;
	slib::LineReader lines(in.get());
	for (std::string_view line; lines.Next(&line);) {
		const size_t tab = line.find('\t');
		if (tab != std::string_view::npos)
			fn(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
	}
}

void StopNotingWrites()
{
	slib::SetReplaceObserver(nullptr);
	delete g_known;
	g_known = nullptr;
}

std::string HomesNow()
{
	std::string homes;
	DIR *dir = opendir(slib::kUserHomeRoot);
	if (!dir)
		return homes;
	while (const struct dirent *e = readdir(dir)) {
		struct stat st;
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") ||
		    fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
		    !S_ISDIR(st.st_mode))
			continue;
		homes += std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
		         e->d_name + "\n";
	}
	closedir(dir);
	return homes;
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

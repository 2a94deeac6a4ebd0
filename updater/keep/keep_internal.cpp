/* The record of the kept settings: its place, its paths and its index. */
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

bool g_kept_by_this_run = false;

namespace
{

struct Folder {
	std::string name;
	int fd = -1;
};

/* One folder at a time: this run's, or an earlier update's while it is put
 * back or let go. */
Folder &InUse()
{
	static Folder folder;
	return folder;
}

void Tell(const std::string &line)
{
	syslog(LOG_ERR, "%s(%d): %s", "UPDTKeepSettings", __LINE__, line.c_str());
	UPDTWriteLog(line.c_str());
}

int SetAside(const std::string &name, const struct stat &st, const std::string &why)
{
	Tell("The kept settings " + name + " " + why + ": they are set aside and not used.");
	if (slib::SLIBISetAside(name.c_str(), st) != 0)
		syslog(LOG_ERR, "%s(%d): fail to set %s aside, errno = %d", "UPDTKeepSettings",
		       __LINE__, name.c_str(), errno);
	return -1;
}

} // namespace

int UseKeptDir(const std::string &name)
{
	LeaveKeptDir();
	slib::UniqueFd fd{open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
	struct stat st;
	if (!fd) {
		if (errno == ENOENT || (lstat(name.c_str(), &st) != 0 && errno == ENOENT))
			return 0;
		if (errno != ELOOP && errno != ENOTDIR) {
			syslog(LOG_ERR, "%s(%d): fail to open %s, errno = %d", "UPDTKeepSettings",
			       __LINE__, name.c_str(), errno);
			return -1;
		}
		return SetAside(name, st, "are no folder");
	}
	if (fstat(fd.get(), &st) != 0)
		return -1;
	if (!slib::SLIBITrusted(st, slib::SLIBIOwners::Self, slib::kSLIBIPrivate))
		return SetAside(name, st, "are not the updater's own private folder");
	InUse() = Folder{name, fd.release()};
	return 1;
}

void LeaveKeptDir()
{
	Folder &folder = InUse();
	if (folder.fd >= 0)
		(void) close(folder.fd);
	folder = Folder{};
}

std::string WorkKeptName()
{
	return std::string(gszWorkDir) + "/" UPDT_KEPT_SETTINGS_DIR;
}

std::string KeptName()
{
	return InUse().name;
}

std::string KeptDir()
{
	/* Without a folder in use, a name that holds nothing. */
	return "/proc/self/fd/" + std::to_string(InUse().fd);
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
	const int fd = InUse().fd;
	return fd >= 0 && faccessat(fd, "index", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string &TakenDigests()
{
	static std::string digests;
	return digests;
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

namespace
{

/* "<file> <digest>\n" for the file of the record in use. */
std::string DigestLine(const std::string &file)
{
	slib::UniqueFd fd{
	        slib::SLIBIOpenRegular((KeptDir() + "/" + file).c_str(), O_RDONLY | O_NOFOLLOW)};
	return file + " " + (fd ? DigestOf(fd.get()) : std::string("-")) + "\n";
}

/* The digest of file in lines, empty when it holds none. */
std::string DigestIn(const std::string &lines, const std::string &file)
{
	const std::string head = file + " ";
	for (size_t at = 0; at < lines.size();) {
		const size_t end = std::min(lines.find('\n', at), lines.size());
		if (lines.compare(at, head.size(), head) == 0)
			return lines.substr(at + head.size(), end - at - head.size());
		at = end + 1;
	}
	return "";
}

} // namespace

std::string DigestsOfRecord(std::string *why)
{
	std::string digests = DigestLine("index") + DigestLine("origin") + DigestLine("homes");
	slib::StdioFile in{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (!in) {
		*why = "have no index";
		return "";
	}
	slib::LineReader lines(in.get());
	Entry entry;
	size_t n = 0;
	for (std::string_view line; lines.Next(&line); n++) {
		if (!ParseIndexLine(std::string(line), &entry)) {
			*why = "have an index line of no known form";
			return "";
		}
		if (!Keepable(entry.path)) {
			*why = "name a file that no update keeps, " + entry.path;
			return "";
		}
		if (entry.existed)
			digests += DigestLine(std::to_string(n));
	}
	if (lines.Failed()) {
		*why = "cannot be read";
		return "";
	}
	return digests;
}

bool RecordAsTaken()
{
	std::string why;
	const std::string now = DigestsOfRecord(&why);
	const std::string recorded = SzUPDTRecordedKeptDigests();
	if (!now.empty() && recorded.empty())
		why = "have no digest in the record of the update";
	for (size_t at = 0; why.empty() && at < now.size();) {
		const size_t space = now.find(' ', at), end = now.find('\n', at);
		const std::string file = now.substr(at, space - at);
		if (DigestIn(recorded, file) != now.substr(space + 1, end - space - 1))
			why = "are not as they were taken: " + file + " differs";
		at = end + 1;
	}
	if (why.empty() && now.size() != recorded.size())
		why = "are not as they were taken: a file is missing";
	if (why.empty()) {
		TakenDigests() = now;
		return true;
	}
	struct stat st;
	const std::string name = KeptName();
	if (fstat(InUse().fd, &st) == 0)
		(void) SetAside(name, st, why);
	LeaveKeptDir();
	return false;
}

void RemoveRecord()
{
	Folder &folder = InUse();
	if (folder.fd < 0)
		return;
	if (unlinkat(folder.fd, "index", 0) == 0)
		(void) fsync(folder.fd);
	/* What the record holds: files, and nothing this run did not make. */
	if (DIR *dir = fdopendir(fcntl(folder.fd, F_DUPFD_CLOEXEC, 3))) {
		rewinddir(dir);
		while (const struct dirent *e = readdir(dir))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
			    unlinkat(folder.fd, e->d_name, 0) != 0)
				syslog(LOG_ERR, "%s(%d): fail to remove %s/%s, errno = %d",
				       __func__, __LINE__, folder.name.c_str(), e->d_name, errno);
		closedir(dir);
	}
	struct stat held, named;
	if (fstat(folder.fd, &held) == 0 && lstat(folder.name.c_str(), &named) == 0 &&
	    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
		if (rmdir(folder.name.c_str()) != 0)
			syslog(LOG_ERR, "%s(%d): fail to remove %s, errno = %d", __func__, __LINE__,
			       folder.name.c_str(), errno);
		else
			(void) slib::SyncParentDir(folder.name.c_str());
	}
	LeaveKeptDir();
}

} // namespace updt::keep

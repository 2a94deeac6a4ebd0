/* The kept settings' folder: used only through a descriptor while it is
 * root's own and private, its names, its origin, the proof that its files
 * are as they were taken, and its removal. */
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
	return kSelfFd + std::to_string(InUse().fd);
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

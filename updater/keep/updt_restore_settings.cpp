/* Putting back the settings an update kept, after it failed. */
#include "updt/keep.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "keep_internal.h"
#include "qeloi/account_files_locked.h"
#include "qelo/user.h"
#include "toolkit/dir_sync.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "updt/status.h"

using namespace updt::keep;

namespace
{

bool Fail(const char *what, const std::string &path, int err)
{
	syslog(LOG_ERR, "%s(%d): fail to put back [%s]: %s, errno = %d", "UPDTRestoreSettings",
	       __LINE__, path.c_str(), what, err);
	return false;
}

/* The file as kept, with its mode and owner, replacing whatever the name
 * holds now (a link made in its place included). */
bool PutBack(size_t n, const Entry &entry)
{
	struct stat st;
	if (lstat(entry.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
	    unlink(entry.path.c_str()) != 0)
		return Fail("cannot remove the link", entry.path, errno);
	slib::UniqueFd in{open(ContentPath(n).c_str(), O_RDONLY | O_CLOEXEC)};
	if (!in)
		return Fail("cannot read the kept copy", entry.path, errno);
	slib::FileReplace out;
	if (out.Begin(entry.path.c_str()) != 0)
		return Fail("cannot begin", entry.path, errno);
	out.SetOwner(entry.uid, entry.gid);
	out.SetMode(entry.mode);
	if (CopyData(in.get(), out.Fd()) != 0 || out.Commit() != 0)
		return Fail("cannot write", entry.path, errno);
	return true;
}

/* A name that did not exist: what the update made there goes, a folder
 * with what it holds. */
bool Remove(const Entry &entry)
{
	std::error_code ec;
	if (std::filesystem::remove_all(entry.path, ec) == static_cast<std::uintmax_t>(-1) || ec)
		return Fail("cannot remove", entry.path, ec.value());
	(void) slib::SyncParentDir(entry.path.c_str());
	return true;
}

struct Restore {
	/* Each file's contents that the update wrote, and the files it wrote
	 * over another's change. */
	std::map<std::string, std::set<std::string>> written;
	std::set<std::string> mixed;
	/* Files another changed after the update's last write, left as they are. */
	std::vector<std::string> left;
	bool ok = true;
};

void ReadStates(Restore *restore)
{
	ForEachState([restore](const std::string &state, const std::string &path) {
		if (state == kMixed)
			restore->mixed.insert(path);
		else
			restore->written[path].insert(state);
	});
}

/* Puts back one kept name where the update changed it. A regular file is
 * put back only while it holds what the update wrote and no other's change
 * was under the update's writes; any other content is another's change,
 * which stays (and is named). What the update removed or made in place
 * of a file (a folder, a link) goes back as kept. */
bool RestoreOne(size_t n, const Entry &entry, Restore *restore)
{
	struct stat st;
	if (lstat(entry.path.c_str(), &st) != 0) {
		if (errno != ENOENT && errno != ENOTDIR)
			return Fail("cannot look at", entry.path, errno);
		return entry.existed ? PutBack(n, entry) : true;
	}
	if (!S_ISREG(st.st_mode))
		return entry.existed ? PutBack(n, entry) : Remove(entry);
	const std::string now = StateOf(entry.path);
	if (now.empty())
		return Fail("cannot read", entry.path, errno);
	if (entry.existed && now == StateOf(ContentPath(n)))
		return ((st.st_mode & 07777) == entry.mode && st.st_uid == entry.uid &&
		        st.st_gid == entry.gid) ||
		       PutBack(n, entry);
	const auto written = restore->written.find(entry.path);
	/* A file made where none was, by a writer that writes in place (it
	 * notes nothing), is the update's: no other writes those names. */
	if (written == restore->written.end() && !entry.existed)
		return Remove(entry);
	if (written == restore->written.end() || restore->mixed.contains(entry.path) ||
	    !written->second.contains(now)) {
		restore->left.push_back(entry.path);
		return true;
	}
	return entry.existed ? PutBack(n, entry) : Remove(entry);
}

/* Every entry of the index, under the locks of the account files: the
 * system's tools and the SDK's writers change none of them between the
 * look at a file and its putting back. */
int RestoreAll(void *arg)
{
	auto *restore = static_cast<Restore *>(arg);
	slib::StdioFile index{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (!index) {
		restore->ok = Fail("cannot read the index", KeptIndex(), errno);
		return -1;
	}
	slib::LineReader lines(index.get());
	size_t n = 0;
	for (std::string_view line; lines.Next(&line); n++) {
		Entry entry;
		if (!ParseIndexLine(std::string(line), &entry))
			restore->ok = Fail("bad index line", std::string(line), 0);
		else
			restore->ok = RestoreOne(n, entry, restore) && restore->ok;
	}
	if (lines.Failed())
		restore->ok = Fail("cannot read the index", KeptIndex(), errno);
	return restore->ok ? 0 : -1;
}

/* The home folders the update moved (an account renamed takes its home
 * along) go back under the names they had, as the put-back account files
 * name them again: a folder under a name that no home had before, whose
 * old name is free. */
void RestoreHomes()
{
	std::map<std::string, std::string> before; /* "<device>\t<inode>" -> name */
	std::set<std::string> names;
	auto split = [](const std::string &all, auto add) {
		size_t at = 0;
		for (size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
			const std::string line = all.substr(at, end - at);
			const size_t tab = line.rfind('\t');
			if (tab != std::string::npos)
				add(line.substr(0, tab), line.substr(tab + 1));
		}
	};
	split(ReadAll(HomesPath()), [&](const std::string &id, const std::string &name) {
		before[id] = name;
		names.insert(name);
	});
	split(HomesNow(), [&](const std::string &id, const std::string &name) {
		const auto was = before.find(id);
		if (was == before.end() || was->second == name || names.contains(name))
			return;
		const std::string root = slib::kUserHomeRoot;
		const std::string from = root + "/" + name, to = root + "/" + was->second;
		struct stat st;
		if (lstat(to.c_str(), &st) == 0 || errno != ENOENT)
			return;
		if (rename(from.c_str(), to.c_str()) != 0)
			syslog(LOG_ERR, "%s(%d): fail to move the home %s back to %s, errno = %d",
			       "UPDTRestoreSettings", __LINE__, from.c_str(), to.c_str(), errno);
		else
			(void) slib::SyncDir(root.c_str());
	});
}

} // namespace

int UPDTRestoreSettings(void) noexcept
{
	StopNotingWrites();
	/* Only settings that this run kept, or went on with as the same
	 * update, and kept on the system that runs now, are its own: a run
	 * that failed before it kept any puts nothing back. */
	if (!g_kept_by_this_run || !RecordOfThisSystem())
		return 0;
	if (!RecordAsTaken())
		return -1;
	/* Marked before the first file goes back: a run cut short from here
	 * on is finished by the next, never taken for one that converted. */
	{
		slib::UniqueFd mark{
		        open(RestoreMark().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
		if (!mark || mark.Close() != 0 || slib::SyncDir(KeptDir().c_str()) != 0) {
			syslog(LOG_ERR, "%s(%d): fail to mark the restore in %s, errno = %d",
			       "UPDTRestoreSettings", __LINE__, KeptName().c_str(), errno);
			return -1;
		}
	}
	Restore restore;
	ReadStates(&restore);
	if (AccountFilesLocked(RestoreAll, &restore) != 0)
		restore.ok = false;
	for (const std::string &path : restore.left) {
		const std::string line =
		        "Changed by another while the update ran, left as it is: " + path;
		syslog(LOG_ERR, "%s(%d): %s", "UPDTRestoreSettings", __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
	}
	/* The homes follow the accounts: while another's change keeps the
	 * update's names in /etc/passwd, the homes keep them too. */
	bool accounts_back = true;
	for (const std::string &path : restore.left)
		accounts_back = accounts_back && path != QELO_USER_PASSWD;
	if (accounts_back)
		RestoreHomes();
	if (!restore.ok) {
		/* The user must learn that the settings are not the old
		 * firmware's, and where their old contents are. */
		const std::string line =
		        "The settings could not all be put back! They are kept in " + KeptName();
		syslog(LOG_ERR, "%s(%d): %s", "UPDTRestoreSettings", __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
		return -1;
	}
	RemoveRecord();
	return 0;
}

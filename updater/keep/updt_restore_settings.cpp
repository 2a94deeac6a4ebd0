/* Putting back the settings an update kept, after it failed. */
#include "updt/keep.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "keep_internal.h"
#include "qeloi/account_files_locked.h"
#include "qelo/backup.h"
#include "qelo/group.h"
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

/* What the restore does with one kept name. */
enum class Act {
	kNone,    /* as kept, or nothing of the update's there */
	kPutBack, /* the kept file goes back in place */
	kRemove,  /* what the update made where nothing was goes */
	kLeft,    /* another changed it while the update ran: it stays */
	kWithSet, /* it stays with a file of its set that another changed */
};

struct Step {
	size_t n = 0;
	Entry entry;
	Act act = Act::kNone;
};

/* Files that only make sense together: they are put back whole or left
 * whole, never mixed. The account files name the same accounts (and the
 * homes, which follow them); a conversion's source and target hold one
 * setting before and after it (the old USB backup's keys and schedule,
 * and the local backup set made of them). */
constexpr const char *kAccountFiles[] = {QELO_USER_PASSWD,     QELO_USER_SHADOW,    QELO_GROUP_FILE,
                                         QELO_GROUP_DESC_FILE, QELO_USER_SMBPASSWD, QELO_USER_MISC};
constexpr const char *kUsbBackupFiles[] = {SZF_LOCALBKP_CONF, slib::kQeloInfo, slib::kCrontab};

struct Restore {
	/* Each file's contents that the update wrote, and the files it wrote
	 * over another's change. */
	std::map<std::string, std::set<std::string>> written;
	std::set<std::string> mixed;
	std::vector<Step> steps;
	bool accounts_left = false;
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

/* What to do with one kept name where the update may have changed it. A
 * regular file is put back (or removed, where none was) only while it
 * holds what the update wrote and no other's change was under the
 * update's writes; any other content is another's change, which stays
 * (and is named): a file nobody noted as the update's was not made by it.
 * What the update removed or made in place of a file (a folder, a link)
 * goes back as kept. */
bool Decide(const Restore &restore, Step *step)
{
	const Entry &entry = step->entry;
	struct stat st;
	if (lstat(entry.path.c_str(), &st) != 0) {
		if (errno != ENOENT && errno != ENOTDIR)
			return Fail("cannot look at", entry.path, errno);
		step->act = entry.existed ? Act::kPutBack : Act::kNone;
		return true;
	}
	if (!S_ISREG(st.st_mode)) {
		step->act = entry.existed ? Act::kPutBack : Act::kRemove;
		return true;
	}
	const std::string now = StateOf(entry.path);
	if (now.empty())
		return Fail("cannot read", entry.path, errno);
	if (entry.existed && now == StateOf(ContentPath(step->n))) {
		const bool same = (st.st_mode & 07777) == entry.mode && st.st_uid == entry.uid &&
		                  st.st_gid == entry.gid;
		step->act = same ? Act::kNone : Act::kPutBack;
		return true;
	}
	const auto written = restore.written.find(entry.path);
	if (written == restore.written.end() || restore.mixed.contains(entry.path) ||
	    !written->second.contains(now))
		step->act = Act::kLeft;
	else
		step->act = entry.existed ? Act::kPutBack : Act::kRemove;
	return true;
}

bool InSet(const std::string &path, std::span<const char *const> set)
{
	return std::any_of(set.begin(), set.end(), [&](const char *f) { return path == f; });
}

/* A set with a file another changed is left whole. */
bool LeaveSet(Restore *restore, std::span<const char *const> set)
{
	const bool left = std::any_of(restore->steps.begin(), restore->steps.end(), [&](auto &s) {
		return s.act == Act::kLeft && InSet(s.entry.path, set);
	});
	if (left)
		for (Step &step : restore->steps)
			if (InSet(step.entry.path, set) &&
			    (step.act == Act::kPutBack || step.act == Act::kRemove))
				step.act = Act::kWithSet;
	return left;
}

/* The conversion's set counts only where the update made or changed its
 * target. */
void LeaveSets(Restore *restore)
{
	restore->accounts_left = LeaveSet(restore, kAccountFiles);
	const bool converted =
	        std::any_of(restore->steps.begin(), restore->steps.end(), [](const Step &s) {
		        return s.entry.path == kUsbBackupFiles[0] && s.act != Act::kNone;
	        });
	if (converted)
		(void) LeaveSet(restore, kUsbBackupFiles);
}

bool Apply(const Step &step)
{
	switch (step.act) {
	case Act::kPutBack:
		return PutBack(step.n, step.entry);
	case Act::kRemove:
		return Remove(step.entry);
	case Act::kLeft:
	case Act::kWithSet: {
		const std::string line =
		        std::string(
		                step.act == Act::kLeft
		                        ? "Changed by another while the update ran, left as it is: "
		                        : "Left with its set, which another changed while the "
		                          "update ran: ") +
		        step.entry.path;
		syslog(LOG_ERR, "%s(%d): %s", "UPDTRestoreSettings", __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
		return true;
	}
	case Act::kNone:
		break;
	}
	return true;
}

/* Every entry of the index, under the locks of the account files: the
 * system's tools and the SDK's writers change none of them between the
 * look at the files and their putting back. Every file is looked at
 * before any goes back, so that a set is judged whole. */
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
		Step step;
		step.n = n;
		if (!ParseIndexLine(std::string(line), &step.entry))
			restore->ok = Fail("bad index line", std::string(line), 0);
		else if (Decide(*restore, &step))
			restore->steps.push_back(step);
		else
			restore->ok = false;
	}
	if (lines.Failed())
		restore->ok = Fail("cannot read the index", KeptIndex(), errno);
	LeaveSets(restore);
	for (const Step &step : restore->steps)
		restore->ok = Apply(step) && restore->ok;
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
	/* The homes follow the accounts: while another's change keeps the
	 * update's names in the account files, the homes keep them too. */
	if (!restore.accounts_left)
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

/* Keeping the settings an update may change, before its first change. */
#include "updt/keep.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "keep_internal.h"
#include "toolkit/dir_sync.h"
#include "toolkit/new_file.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "updt/flash.h"

using namespace updt::keep;

namespace
{

int Fail(const std::string &what, const std::string &path)
{
	syslog(LOG_ERR, "%s(%d): fail to keep the settings: %s [%s], errno = %d",
	       "UPDTKeepSettings", __LINE__, what.c_str(), path.c_str(), errno);
	return -1;
}

/* Copies the regular file at entry->path into the record as content n and
 * syncs it; a name that holds nothing gives an entry that did not exist.
 * 1 kept, 0 nothing to keep (a folder or link that no step replaces), -1. */
int KeepOne(size_t n, Entry *entry)
{
	slib::UniqueFd in{slib::SLIBIOpenRegular(entry->path.c_str(), O_RDONLY | O_NOFOLLOW)};
	struct stat st;
	if (!in) {
		if (errno == ENOENT)
			return 1;
		/* Under a file: nothing can be made there. */
		if (errno == ENOTDIR)
			return 0;
		/* A link, or what is no regular file: no step replaces it
		 * whole, and a folder of the list is one the update made. */
		return lstat(entry->path.c_str(), &st) == 0 ? 0
		                                            : Fail("cannot look at", entry->path);
	}
	if (fstat(in.get(), &st) != 0)
		return Fail("cannot look at", entry->path);
	*entry = Entry{.existed = true,
	               .mode = static_cast<mode_t>(st.st_mode & 07777),
	               .uid = st.st_uid,
	               .gid = st.st_gid,
	               .path = entry->path};
	const std::string copy = ContentPath(n);
	if (slib::SLIBIWriteNewFile(copy.c_str(),
	                            [&in](int out) { return CopyData(in.get(), out); }) != 0)
		return Fail("cannot copy", entry->path);
	return 1;
}

/* A file of the record, whole and synced under its name, private. */
int WriteWhole(const std::string &path, const std::string &data)
{
	slib::FileReplace out;
	if (out.Begin(path.c_str()) != 0)
		return Fail("cannot write", path);
	out.SetMode(0600);
	if (out.Write(data) != 0 || out.Commit() != 0)
		return Fail("cannot write", path);
	return 0;
}

int MakeRecord()
{
	const std::string name = WorkKeptName();
	/* A record without its index was cut short before anything changed;
	 * another update's goes index first, so that a removal cut short
	 * leaves nothing that could be taken for a whole record. One that is
	 * not the updater's own was set aside. */
	if (UseKeptDir(name) > 0)
		RemoveRecord();
	/* mkdir takes the umask off the mode, which can only narrow it. */
	if (mkdir(name.c_str(), 0700) != 0 || UseKeptDir(name) <= 0)
		return Fail("cannot make", name);
	std::string index;
	size_t n = 0;
	for (const std::string &path : PathsToKeep()) {
		Entry entry{.path = path};
		int kept = KeepOne(n, &entry);
		if (kept < 0)
			return -1;
		if (kept == 0)
			continue;
		index += IndexLine(entry);
		n++;
	}
	if (WriteWhole(OriginPath(), Origin()) != 0 || WriteWhole(HomesPath(), HomesNow()) != 0)
		return -1;
	/* The index goes in last, whole: a record with an index is complete.
	 * The folder is synced again for the copies' names, and its own name
	 * in the working folder. */
	if (WriteWhole(KeptIndex(), index) != 0 || slib::SyncDir(KeptDir().c_str()) != 0 ||
	    slib::SyncParentDir(name.c_str()) != 0)
		return Fail("cannot put in place", name + "/index");
	/* Taken now, for the record of the update to hold. */
	std::string why;
	TakenDigests() = DigestsOfRecord(&why);
	return TakenDigests().empty() ? Fail(why.c_str(), name) : 0;
}

/* An earlier run's record, found in use: this run's to go on with when
 * that run was this same update and it is as that run took it. -1 when it
 * was and is not (nothing may change then). */
int KeepEarlier(bool same_update)
{
	if (!same_update || !HaveRecord())
		return 0;
	if (!RecordAsTaken())
		return -1;
	g_kept_by_this_run = true;
	return 0;
}

} // namespace

int UPDTKeepSettings(void) noexcept
{
	/* An earlier run's record is this run's only when the record of the
	 * update in progress says that run was this same update, and only
	 * while it is as that run took it. */
	const std::string name = WorkKeptName();
	const bool same_update = UPDTIsRecordedUpdate(name.c_str()) == 1;
	g_kept_by_this_run = false;
	TakenDigests().clear();
	const int found = UseKeptDir(name);
	if ((found < 0 && same_update) || (found > 0 && KeepEarlier(same_update) != 0))
		return -1;
	/* A restore cut short is finished while the system it was made on
	 * runs. */
	if (g_kept_by_this_run && RecordOfThisSystem() &&
	    access(RestoreMark().c_str(), F_OK) == 0 && UPDTRestoreSettings() != 0)
		return -1;
	if (g_kept_by_this_run && RecordOfThisUpdate()) {
		/* An earlier run of this patch was cut short after it began
		 * to change the settings: its record holds them as they were
		 * before. */
		syslog(LOG_ERR, "%s(%d): the settings kept by an earlier run stay in %s",
		       "UPDTKeepSettings", __LINE__, name.c_str());
		NoteWrites();
		return 0;
	}
	if (HaveRecord())
		syslog(LOG_ERR, "%s(%d): the settings kept in %s by another update are let go",
		       "UPDTKeepSettings", __LINE__, name.c_str());
	g_kept_by_this_run = MakeRecord() == 0;
	if (g_kept_by_this_run) {
		NoteWrites();
		return 0;
	}
	RemoveRecord();
	return -1;
}

/* Putting back the settings an update kept, after it failed. */
#include "updt/keep.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "keep_internal.h"
#include "toolkit/dir_sync.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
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

} // namespace

int UPDTRestoreSettings(void) noexcept
{
	/* Only settings that this run kept, or went on with as the same
	 * update, and kept on the system that runs now, are its own: a run
	 * that failed before it kept any puts nothing back. */
	if (!g_kept_by_this_run || !RecordOfThisSystem())
		return 0;
	/* Marked before the first file goes back: a run cut short from here
	 * on is finished by the next, never taken for one that converted. */
	{
		slib::UniqueFd mark{
		        open(RestoreMark().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
		if (!mark || mark.Close() != 0 || slib::SyncDir(KeptDir().c_str()) != 0) {
			syslog(LOG_ERR, "%s(%d): fail to mark the restore in %s, errno = %d",
			       "UPDTRestoreSettings", __LINE__, KeptDir().c_str(), errno);
			return -1;
		}
	}
	std::ifstream index(KeptIndex());
	bool ok = index.is_open();
	size_t n = 0;
	for (std::string line; std::getline(index, line);) {
		Entry entry;
		if (!ParseIndexLine(line, &entry))
			ok = Fail("bad index line", line, 0);
		else if (entry.existed)
			ok = PutBack(n, entry) && ok;
		else
			ok = Remove(entry) && ok;
		n++;
	}
	if (!ok) {
		/* The user must learn that the settings are not the old
		 * firmware's, and where their old contents are. */
		const std::string line =
		        "The settings could not all be put back! They are kept in " + KeptDir();
		syslog(LOG_ERR, "%s(%d): %s", "UPDTRestoreSettings", __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
		return -1;
	}
	RemoveRecord();
	return 0;
}

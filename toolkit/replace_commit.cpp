/* A replacement's end: its sibling sealed, then renamed over the file. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "replace_internal.h"
#include "toolkit/dir_sync.h"

namespace
{

/* Puts a new file in place without replacing one that appeared meanwhile
 * (or a link planted at its name). */
int RenameNoReplace(const char *from, const char *to)
{
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	/* File systems without the flag: link refuses an existing name too. */
	if (link(from, to) != 0)
		return -1;
	(void) unlink(from);
	return 0;
}

} // namespace

namespace slib
{

using replace_internal::kNewFileMode;

/* Flushes, sets the owner and, for a fixed name, the mode (the owner
 * first: fchown clears set-id bits), syncs, notes the status and closes
 * the sibling: 0, or -1 with errno. */
int FileReplace::Finish()
{
	int err = 0;
	if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_)))
		err = errno ? errno : EIO;
	bool keep_old = had_old_ && !set_.fresh;
	bool chown_to = set_.own || keep_old;
	uid_t uid = set_.own ? set_.uid : old_.st_uid;
	gid_t gid = set_.own ? set_.gid : old_.st_gid;
	mode_ = set_.mode >= 0 ? mode_t(set_.mode) : keep_old ? old_.st_mode & 07777 : kNewFileMode;
	struct stat st;
	if (!err && chown_to &&
	    (fstat(fd_, &st) != 0 ||
	     ((st.st_uid != uid || st.st_gid != gid) && fchown(fd_, uid, gid) != 0)))
		err = errno;
	/* A unique sibling stays private until its rename. */
	if (!err && fixed_ && fchmod(fd_, mode_) != 0)
		err = errno;
	if (!err && fsync(fd_) != 0)
		err = errno;
	if (!err && fstat(fd_, &sealed_) != 0)
		err = errno;
	sealed_.st_mode = (sealed_.st_mode & S_IFMT) | mode_;
	if (!err && (hold_ = fcntl(fd_, F_DUPFD_CLOEXEC, 3)) < 0)
		err = errno;
	int closed = stream_ ? std::fclose(stream_) : close(fd_);
	stream_ = nullptr;
	fd_ = -1;
	if (closed != 0 && !err)
		err = errno;
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

int FileReplace::Commit(bool no_replace)
{
	return Seal() == 0 ? Rename(no_replace) : -1;
}

int FileReplace::Seal()
{
	if (fd_ < 0) {
		errno = EBADF;
		return Fail(Step::kWrite);
	}
	if (Finish() != 0)
		return Fail(Step::kWrite);
	replace_internal::TellObserver(path_.c_str(), hold_, FileChange::kSealed);
	return 0;
}

int FileReplace::Rename(bool no_replace)
{
	/* Only a sealed sibling: closed, not kept, and still ours. */
	if (fd_ >= 0 || !tmp_[0] || kept_) {
		errno = EBADF;
		return Fail(Step::kRename);
	}
	/* The mode comes last, just before the rename, for a sibling whose
	 * name was its own; a failure to give either removes it. */
	if (!fixed_ && (Link(hold_) != 0 || fchmod(hold_, mode_) != 0))
		return Fail(Step::kRename);
	/* A second writer of a fixed name may have removed this sibling and
	 * made its own there, half-written: that one is not ours to rename,
	 * nor to remove. */
	if (!Ours()) {
		tmp_[0] = '\0';
		errno = ESTALE;
		return Fail(Step::kRename);
	}
	if ((no_replace ? RenameNoReplace(tmp_, path_.c_str()) : rename(tmp_, path_.c_str())) != 0)
		return Fail(Step::kRename);
	tmp_[0] = '\0';
	named_ = false;
	Release();
	/* A failure changes nothing about the rename that has happened. */
	(void) SyncParentDir(path_.c_str());
	return 0;
}

} // namespace slib

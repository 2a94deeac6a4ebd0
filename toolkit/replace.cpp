/* Replacing a file whole through a temporary sibling. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "replace_internal.h"
#include "toolkit/dir_sync.h"
#include "toolkit/write_all.h"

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

constinit slib::ReplaceObserver g_observer = nullptr;

} // namespace

namespace slib
{

void SetReplaceObserver(ReplaceObserver observer)
{
	g_observer = observer;
}

void SLIBIRemoveDeadSiblings(const char *path)
{
	replace_internal::RemoveDeadSiblings(path);
}

void TellReplaceObserver(const char *path, FileChange change)
{
	if (g_observer)
		g_observer(path, -1, change);
}

using replace_internal::AboveStdio;
using replace_internal::kNewFileMode;
using replace_internal::RemoveDeadSiblings;
using replace_internal::SiblingName;

int FileReplace::Begin(const char *path, const char *tmp)
{
	Discard();
	kept_ = false;
	path_ = path;
	failed_ = Step::kNone;
	sealed_ = {};
	old_ = {};
	set_ = {};
	made_dev_ = 0;
	made_ino_ = 0;
	mode_ = 0600;
	fixed_ = tmp != nullptr;
	named_ = false;
	struct stat st;
	bool found = lstat(path, &st) == 0;
	if (found && S_ISLNK(st.st_mode)) {
		errno = ELOOP;
		return Fail(Step::kCreate);
	}
	had_old_ = found && S_ISREG(st.st_mode);
	if (had_old_)
		old_ = st;
	if (!tmp)
		return CreateUnique();
	int n = std::snprintf(tmp_, sizeof(tmp_), "%s", tmp);
	if (n < 0 || size_t(n) >= sizeof(tmp_)) {
		tmp_[0] = '\0';
		errno = ENAMETOOLONG;
		return Fail(Step::kCreate);
	}
	return Create(tmp);
}

int FileReplace::Create(const char *tmp)
{
	/* Only a name is removed: a link planted there loses its name, never
	 * its target's content, and a folder stays and fails the creation
	 * below. */
	if (unlink(tmp) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
		tmp_[0] = '\0';
		return Fail(Step::kCreate);
	}
	named_ = true;
	return Made(open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FirstMode()));
}

/* The sibling's mode until its own is set: private, and never more open
 * than the file it replaces (its descriptor writes whatever the mode). */
mode_t FileReplace::FirstMode() const
{
	return had_old_ ? old_.st_mode & 0600 : 0600;
}

int FileReplace::CreateUnique()
{
	if (SiblingName(path_.c_str(), tmp_, sizeof(tmp_)) != 0)
		return Fail(Step::kCreate);
	RemoveDeadSiblings(path_.c_str());
	const std::string dir = replace_internal::ParentOf(path_.c_str());
	int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, FirstMode());
	if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
		/* The lock on a file without a name is taken before it has one. */
		if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
			int err = errno;
			(void) close(fd);
			errno = err;
			fd = -1;
		}
		return Made(fd);
	}
	/* A named sibling: another writer's sweep may take the lock of a file
	 * just created, before this one takes it, and remove it; a new name is
	 * tried then. */
	for (int tries = 0; tries < 100; tries++) {
		fd = open(tmp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FirstMode());
		if (fd < 0 && errno != EEXIST)
			break;
		if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
			named_ = true;
			if (Made(fd) != 0 || Ours())
				return fd_ < 0 ? -1 : 0;
			(void) close(fd_);
			fd_ = -1;
		} else if (fd >= 0) {
			(void) close(fd);
		}
		named_ = false;
		if (SiblingName(path_.c_str(), tmp_, sizeof(tmp_)) != 0)
			return Fail(Step::kCreate);
	}
	tmp_[0] = '\0';
	return Fail(Step::kCreate);
}

/* Takes fd, the new sibling, onto a descriptor above 2 and notes which
 * file it is: 0, or -1 (Failed() is kCreate). */
int FileReplace::Made(int fd)
{
	if (fd < 0) {
		/* Not ours to remove: whatever stands at the name stays. */
		tmp_[0] = '\0';
		named_ = false;
		return Fail(Step::kCreate);
	}
	fd_ = fd;
	struct stat st;
	if ((fd_ = AboveStdio(fd_)) < 0 || fstat(fd_, &st) != 0) {
		int err = errno;
		if (named_)
			(void) unlink(tmp_);
		if (fd_ >= 0)
			(void) close(fd_);
		fd_ = -1;
		tmp_[0] = '\0';
		named_ = false;
		errno = err;
		return Fail(Step::kCreate);
	}
	made_dev_ = st.st_dev;
	made_ino_ = st.st_ino;
	return 0;
}

/* Links the unnamed sibling open at fd under a free name of the sibling
 * form: 0, or -1 with errno. */
int FileReplace::Link(int fd)
{
	if (named_)
		return 0;
	char proc[64];
	std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
	for (int tries = 0; tries < 100; tries++) {
		/* Without the capability that naming a descriptor needs, the
		 * kernel's own link to it does. */
		if (linkat(fd, "", AT_FDCWD, tmp_, AT_EMPTY_PATH) == 0 ||
		    (errno != EEXIST &&
		     linkat(AT_FDCWD, proc, AT_FDCWD, tmp_, AT_SYMLINK_FOLLOW) == 0)) {
			named_ = true;
			return 0;
		}
		if (errno != EEXIST || SiblingName(path_.c_str(), tmp_, sizeof(tmp_)) != 0)
			return -1;
	}
	return -1;
}

int FileReplace::Name()
{
	int fd = fd_ >= 0 ? fd_ : hold_;
	if (fd < 0 || !tmp_[0] || kept_) {
		errno = EBADF;
		return Fail(Step::kCreate);
	}
	return Link(fd) == 0 ? 0 : Fail(Step::kCreate);
}

/* Whether the sibling's name still holds the file this writer created. */
bool FileReplace::Ours() const
{
	struct stat st;
	return named_ && tmp_[0] && lstat(tmp_, &st) == 0 && st.st_dev == made_dev_ &&
	       st.st_ino == made_ino_;
}

FILE *FileReplace::Stream()
{
	if (!stream_ && fd_ >= 0)
		stream_ = fdopen(fd_, "w");
	return stream_;
}

int FileReplace::Write(std::string_view data)
{
	if (stream_) {
		if (std::fwrite(data.data(), 1, data.size(), stream_) != data.size())
			return Fail(Step::kWrite);
		return 0;
	}
	return SLIBIWriteAll(fd_, data) == 0 ? 0 : Fail(Step::kWrite);
}

int FileReplace::Printf(const char *format, ...)
{
	FILE *out = Stream();
	if (!out)
		return Fail(Step::kWrite);
	va_list args;
	va_start(args, format);
	int n = std::vfprintf(out, format, args);
	va_end(args);
	return n < 0 ? Fail(Step::kWrite) : 0;
}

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
	if (g_observer)
		g_observer(path_.c_str(), hold_, FileChange::kSealed);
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

void FileReplace::Keep()
{
	int fd = fd_ >= 0 ? fd_ : hold_;
	if (!fixed_ && fd >= 0 && (Link(fd) != 0 || (hold_ >= 0 && fchmod(hold_, mode_) != 0))) {
		(void) Fail(Step::kCreate);
		return;
	}
	kept_ = true;
	Discard();
}

int FileReplace::Fail(Step step)
{
	int err = errno;
	Discard();
	failed_ = step;
	errno = err;
	return -1;
}

void FileReplace::Discard()
{
	if (stream_)
		(void) std::fclose(stream_);
	else if (fd_ >= 0)
		(void) close(fd_);
	stream_ = nullptr;
	fd_ = -1;
	/* A kept sibling keeps its name too, for the caller to finish it. */
	if (!kept_) {
		if (Ours())
			(void) unlink(tmp_);
		tmp_[0] = '\0';
		named_ = false;
	}
	Release();
}

void FileReplace::Release()
{
	if (hold_ >= 0)
		(void) close(hold_);
	hold_ = -1;
}

} // namespace slib

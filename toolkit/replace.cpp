/* Replacing a file whole through a temporary sibling. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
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

using replace_internal::AboveStdio;
using replace_internal::CreationMode;
using replace_internal::RemoveGoneSiblings;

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
	struct stat st;
	bool found = lstat(path, &st) == 0;
	if (found && S_ISLNK(st.st_mode)) {
		errno = ELOOP;
		return Fail(Step::kCreate);
	}
	had_old_ = found && S_ISREG(st.st_mode);
	if (had_old_)
		old_ = st;
	int n = tmp ? std::snprintf(tmp_, sizeof(tmp_), "%s", tmp)
	            : std::snprintf(tmp_, sizeof(tmp_), "%s.%d.XXXXXX", path, int(getpid()));
	if (n < 0 || size_t(n) >= sizeof(tmp_)) {
		tmp_[0] = '\0';
		errno = ENAMETOOLONG;
		return Fail(Step::kCreate);
	}
	RemoveGoneSiblings(path);
	return Create(tmp);
}

int FileReplace::Create(const char *tmp)
{
	if (tmp) {
		/* Only a name is removed: a link planted there loses its name,
		 * never its target's content, and a folder stays and fails the
		 * creation below. */
		if (unlink(tmp_) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
			tmp_[0] = '\0';
			return Fail(Step::kCreate);
		}
		fd_ = open(tmp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	} else {
		fd_ = mkostemp(tmp_, O_CLOEXEC);
	}
	if (fd_ < 0) {
		/* Not ours to remove: whatever stands at the name stays. */
		tmp_[0] = '\0';
		return Fail(Step::kCreate);
	}
	struct stat st;
	if ((fd_ = AboveStdio(fd_)) < 0 || fstat(fd_, &st) != 0) {
		int err = errno;
		(void) unlink(tmp_);
		tmp_[0] = '\0';
		errno = err;
		return Fail(Step::kCreate);
	}
	made_dev_ = st.st_dev;
	made_ino_ = st.st_ino;
	return 0;
}

/* Whether the sibling's name still holds the file this writer created. */
bool FileReplace::Ours() const
{
	struct stat st;
	return tmp_[0] && lstat(tmp_, &st) == 0 && st.st_dev == made_dev_ && st.st_ino == made_ino_;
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
	while (!data.empty()) {
		ssize_t n = write(fd_, data.data(), data.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = EIO;
			return Fail(Step::kWrite);
		}
		data.remove_prefix(size_t(n));
	}
	return 0;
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

/* Flushes, sets owner and mode (the owner first: fchown clears set-id
 * bits), syncs, notes the status and closes the sibling: 0, or -1 with
 * errno. */
int FileReplace::Finish()
{
	int err = 0;
	if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_)))
		err = errno ? errno : EIO;
	bool keep_old = had_old_ && !set_.fresh;
	bool chown_to = set_.own || keep_old;
	uid_t uid = set_.own ? set_.uid : old_.st_uid;
	gid_t gid = set_.own ? set_.gid : old_.st_gid;
	mode_t mode = set_.mode >= 0 ? mode_t(set_.mode)
	              : keep_old     ? old_.st_mode & 07777
	                             : CreationMode();
	struct stat st;
	if (!err && chown_to &&
	    (fstat(fd_, &st) != 0 ||
	     ((st.st_uid != uid || st.st_gid != gid) && fchown(fd_, uid, gid) != 0)))
		err = errno;
	if (!err && fchmod(fd_, mode) != 0)
		err = errno;
	if (!err && fsync(fd_) != 0)
		err = errno;
	if (!err && fstat(fd_, &sealed_) != 0)
		err = errno;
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
	return Finish() == 0 ? 0 : Fail(Step::kWrite);
}

int FileReplace::Rename(bool no_replace)
{
	/* Only a sealed sibling: closed, not kept, and still ours. */
	if (fd_ >= 0 || !tmp_[0] || kept_) {
		errno = EBADF;
		return Fail(Step::kRename);
	}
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
	Release();
	/* A failure changes nothing about the rename that has happened. */
	(void) SyncParentDir(path_.c_str());
	return 0;
}

void FileReplace::Keep()
{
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

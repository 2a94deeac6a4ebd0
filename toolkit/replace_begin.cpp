/* A replacement's start: the file as it stands and its new sibling,
 * created under a fixed name or a unique one. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_internal.h"
#include "toolkit/log.h"
#include "toolkit/trust.h"

namespace slib
{

using replace_internal::AboveStdio;
using replace_internal::RemoveDeadSiblings;
using replace_internal::SiblingName;

void SLIBIRemoveDeadSiblings(const char *path)
{
	RemoveDeadSiblings(path);
}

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
	struct stat st;
	const bool planted = lstat(tmp, &st) == 0 && !S_ISDIR(st.st_mode) &&
	                     (!S_ISREG(st.st_mode) || st.st_nlink > 1 ||
	                      !SLIBITrusted(st, SLIBIOwners::Self, 0));
	const bool removed = unlink(tmp) == 0;
	if (!removed && errno != ENOENT && errno != EISDIR && errno != EPERM) {
		tmp_[0] = '\0';
		return Fail(Step::kCreate);
	}
	/* A killed writer leaves a regular file of its own: anything else
	 * was put there by another, which is worth a word. */
	if (removed && planted)
		SLIBILogRemovedPlanted(tmp, st.st_mode, st.st_uid);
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

} // namespace slib

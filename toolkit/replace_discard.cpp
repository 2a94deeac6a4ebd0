/* Letting go of a replacement's sibling: kept for the caller, or removed
 * when it is still this writer's. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace slib
{

/* Whether the sibling's name still holds the file this writer created. */
bool FileReplace::Ours() const
{
	struct stat st;
	return named_ && tmp_[0] && lstat(tmp_, &st) == 0 && st.st_dev == made_dev_ &&
	       st.st_ino == made_ino_;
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

/* Rewriting a file through a temporary sibling renamed over it. */
#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "toolkit/fail.h"

namespace
{
constexpr char kSrc[] = "file_internal_rewrite";
constexpr char kDefaultFormat[] = "%s=%s\n";

/* Syncs the directory holding path, so that a rename survives a crash. A
 * failure changes nothing about the rename that has happened. */
void SyncParent(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	std::string_view dir = !slash          ? "."
	                       : slash == path ? "/"
	                                       : std::string_view(path, slash - path);
	char buf[4096];
	if (dir.size() >= sizeof(buf))
		return;
	std::memcpy(buf, dir.data(), dir.size());
	buf[dir.size()] = '\0';
	slib::UniqueFd fd{open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
	if (fd)
		(void) fsync(fd.get());
}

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

int Rewrite::Open(const char *szPath, bool missing_ok, int new_mode, bool stream)
{
	path_ = szPath;
	new_mode_ = new_mode;
	/* Without blocking, so that a FIFO at the path cannot hang the writer,
	 * and never through a link: the copy would replace the link by the
	 * content of whatever it points to. */
	UniqueFd fd{open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
	/* Only a file that is not there counts as missing: one that cannot
	 * be read must never be taken for empty and then replaced. */
	if (!fd)
		return missing_ok && errno == ENOENT ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
	if (fstat(fd.get(), &st_) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	/* Renaming a regular file over a directory, device or FIFO would
	 * destroy it, not rewrite it. */
	if (!S_ISREG(st_.st_mode))
		return SLIB_FAIL(ERR_OPEN_FAILED);
	/* O_NONBLOCK stays set: reads of a regular file never return early
	 * for it. */
	if (!stream) {
		in_fd_ = std::move(fd);
		return 1;
	}
	in_.reset(fdopen(fd.get(), "r"));
	if (!in_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	(void) fd.release();
	return 1;
}

int Rewrite::Begin(bool stream)
{
	int n = std::snprintf(tmp_, sizeof(tmp_), "%s.XXXXXX", path_);
	if (n < 0 || size_t(n) >= sizeof(tmp_)) {
		tmp_[0] = '\0';
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	/* mkostemp creates the sibling 0600: nothing in it is readable by
	 * others before it gets the replaced file's mode. */
	int fd = mkostemp(tmp_, O_CLOEXEC);
	if (fd < 0) {
		tmp_[0] = '\0';
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (!stream) {
		out_fd_.reset(fd);
		return 0;
	}
	out_ = fdopen(fd, "w");
	if (!out_) {
		(void) close(fd);
		Discard();
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	return 0;
}

int Rewrite::Write(std::string_view data)
{
	if (data.empty())
		return 0;
	if (out_) {
		if (std::fwrite(data.data(), 1, data.size(), out_) != data.size())
			return SLIB_FAIL(ERR_WRITE_FAILED);
	} else if (data.size() <= sizeof(gather_) - gathered_) {
		std::memcpy(gather_ + gathered_, data.data(), data.size());
		gathered_ += data.size();
	} else if (Flush(data) < 0) {
		return -1;
	}
	last_ = data.back();
	wrote_ = true;
	return 0;
}

int Rewrite::Flush(std::string_view data)
{
	iovec parts[2] = {{gather_, gathered_}, {const_cast<char *>(data.data()), data.size()}};
	gathered_ = 0;
	iovec *part = parts;
	int count = 2;
	while (count > 0) {
		if (part->iov_len == 0) {
			part++;
			count--;
			continue;
		}
		ssize_t n = writev(out_fd_.get(), part, count);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return SLIB_FAIL(ERR_WRITE_FAILED);
		/* A short write: on from the first byte not written. */
		for (auto done = size_t(n); done > 0;) {
			size_t step = std::min(done, part->iov_len);
			part->iov_base = static_cast<char *>(part->iov_base) + step;
			part->iov_len -= step;
			done -= step;
			if (part->iov_len == 0 && done > 0) {
				part++;
				count--;
			}
		}
	}
	return 0;
}

int Rewrite::WriteLine(const char *szText)
{
	return Write(szText) < 0 || Write("\n") < 0 ? -1 : 0;
}

int Rewrite::WriteFormat(const char *szFormat, std::string_view key, const char *szValue)
{
	/* The format has been checked to hold exactly two "%s"; expanding it
	 * here keeps it from ever being handed to printf. */
	std::string_view f = szFormat ? szFormat : kDefaultFormat;
	std::string_view args[2] = {key, szValue};
	int next = 0;
	size_t from = 0;
	for (size_t i = 0; i < f.size(); i++) {
		if (f[i] != '%')
			continue;
		if (Write(f.substr(from, i - from)) < 0)
			return -1;
		if (f[i + 1] == '%' ? Write("%") < 0 : Write(args[next++]) < 0)
			return -1;
		from = ++i + 1;
	}
	return Write(f.substr(from));
}

int Rewrite::EndLine()
{
	return wrote_ && last_ != '\n' ? Write("\n") : 0;
}

int Rewrite::Commit()
{
	FILE *out = out_;
	out_ = nullptr;
	int fd = out ? fileno(out) : out_fd_.get();
	bool ok = out ? std::fflush(out) == 0 && !std::ferror(out) : Flush() == 0;
	if (ok && Exists()) {
		struct stat tmp_st;
		/* fchown clears set-id bits, so the mode comes after it. */
		ok = fstat(fd, &tmp_st) == 0 &&
		     ((tmp_st.st_uid == st_.st_uid && tmp_st.st_gid == st_.st_gid) ||
		      fchown(fd, st_.st_uid, st_.st_gid) == 0) &&
		     fchmod(fd, st_.st_mode & 07777) == 0;
	} else if (ok) {
		mode_t mode = new_mode_;
		if (new_mode_ < 0) {
			/* What creating the file with fopen "w" would give. */
			mode_t mask = umask(0);
			umask(mask);
			mode = 0666 & ~mask;
		}
		ok = fchmod(fd, mode) == 0;
	}
	ok = ok && fsync(fd) == 0;
	if ((out ? std::fclose(out) : out_fd_.Close()) != 0 || !ok) {
		Discard();
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	int rc = Exists() ? rename(tmp_, path_) : RenameNoReplace(tmp_, path_);
	if (rc != 0) {
		Discard();
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	tmp_[0] = '\0';
	SyncParent(path_);
	return 0;
}

std::string_view BlockCopy::NextLineWith(std::string_view text)
{
	if (at_ >= block_.size())
		return {};
	const char *hit = SLIBIFindText(block_.substr(at_), text);
	if (!hit) {
		at_ = block_.size();
		return {};
	}
	std::string_view line = SLIBILineAt(block_, size_t(hit - block_.data()));
	at_ = size_t(line.data() - block_.data()) + line.size();
	return line;
}

std::string_view BlockCopy::NextLine()
{
	if (at_ >= block_.size())
		return {};
	const auto *nl = static_cast<const char *>(
	        std::memchr(block_.data() + at_, '\n', block_.size() - at_));
	size_t end = nl ? size_t(nl - block_.data()) + 1 : block_.size();
	std::string_view line = block_.substr(at_, end - at_);
	at_ = end;
	return line;
}

int BlockCopy::Skip(std::string_view line)
{
	size_t start = size_t(line.data() - block_.data());
	if (file_.Write(block_.substr(copied_, start - copied_)) < 0)
		return -1;
	copied_ = start + line.size();
	return 0;
}

int BlockCopy::Rest()
{
	return file_.Write(block_.substr(copied_));
}

void Rewrite::Discard()
{
	if (out_) {
		(void) std::fclose(out_);
		out_ = nullptr;
	}
	out_fd_.reset();
	gathered_ = 0;
	if (tmp_[0]) {
		(void) unlink(tmp_);
		tmp_[0] = '\0';
	}
}

} // namespace slib

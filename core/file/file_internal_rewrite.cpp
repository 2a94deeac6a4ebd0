/* Rewriting a file through a temporary sibling renamed over it. */
#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/log.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "file_internal_rewrite";
constexpr char kDefaultFormat[] = "%s=%s\n";

} // namespace

namespace slib
{

int Rewrite::Open(const char *szPath, bool missing_ok, int new_mode, bool stream)
{
	path_ = szPath;
	new_mode_ = new_mode;
	/* Never through a link: the copy would replace the link by the
	 * content of whatever it points to. Renaming a regular file over a
	 * directory, device or FIFO would destroy it, not rewrite it, so only
	 * a regular file is opened, and a FIFO cannot hang the writer. */
	UniqueFd fd{SLIBIOpenRegular(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK)};
	/* Only a file that is not there counts as missing: one that cannot
	 * be read must never be taken for empty and then replaced. */
	if (!fd && missing_ok && errno == ENOENT)
		return 0;
	if (!fd) {
		SLIBILogRefused(szPath, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (fstat(fd.get(), &st_) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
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
	if (file_.Begin(path_) != 0) {
		SLIBILogRefused(path_, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	/* The owner and mode of the file that was read, not of whatever
	 * stands at its name by now. */
	if (Exists()) {
		file_.SetOwner(st_.st_uid, st_.st_gid);
		file_.SetMode(st_.st_mode);
	} else if (new_mode_ >= 0) {
		file_.SetMode(mode_t(new_mode_));
	}
	if (!stream)
		return 0;
	out_ = file_.Stream();
	if (!out_) {
		file_.Discard();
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
		ssize_t n = writev(file_.Fd(), part, count);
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
	if (!out && Flush() != 0) {
		file_.Discard();
		return -1;
	}
	/* A file that appeared meanwhile (or a link planted at its name) is
	 * not replaced by one that was created. */
	if (file_.Commit(!Exists()) != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(file_));
	return 0;
}

int BlockCopy::Skip(std::string_view line)
{
	std::string_view block = lines_.Block();
	size_t start = size_t(line.data() - block.data());
	if (file_.Write(block.substr(copied_, start - copied_)) < 0)
		return -1;
	copied_ = start + line.size();
	return 0;
}

int BlockCopy::Rest()
{
	return file_.Write(lines_.Block().substr(copied_));
}

void Rewrite::Discard()
{
	out_ = nullptr;
	gathered_ = 0;
	file_.Discard();
}

} // namespace slib

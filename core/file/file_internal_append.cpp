/* Appending to a file in place, whole or not at all. */
#include "file_internal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "toolkit/append.h"
#include "toolkit/log.h"
#include "toolkit/replace.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "file_internal_append";
} // namespace

namespace slib
{

Append::~Append()
{
	/* Nothing reaches the file before Finish: dropping is enough. */
	if (text_)
		(void) std::fclose(text_);
	std::free(buf_);
	if (fp_)
		(void) std::fclose(fp_);
}

int Append::Open(const char *szPath, bool missing_ok)
{
	/* Read from the start, written at the end whatever the position; a
	 * link at the name, symbolic or hard, is refused, never written
	 * through. */
	path_ = szPath;
	UniqueFd fd{SLIBIOpenSingle(szPath, O_RDWR | O_APPEND, &st_)};
	if (!fd && missing_ok && errno == ENOENT)
		return 0;
	if (!fd) {
		SLIBILogRefused(szPath, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	fp_ = fdopen(fd.get(), "r");
	if (!fp_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	(void) fd.release();
	text_ = open_memstream(&buf_, &len_);
	if (!text_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	return 1;
}

int Append::EndsWithNewline()
{
	if (st_.st_size == 0)
		return 0;
	char last;
	if (pread(fileno(fp_), &last, 1, st_.st_size - 1) != 1)
		return SLIB_FAIL(ERR_READ_FAILED);
	return last == '\n';
}

int Append::Finish()
{
	/* The memory stream reports a failed allocation at the latest here. */
	bool gathered = !std::ferror(text_);
	FILE *text = text_;
	text_ = nullptr;
	if (std::fclose(text) != 0 || !gathered)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	int fd = fcntl(fileno(fp_), F_DUPFD_CLOEXEC, 0);
	FILE *fp = fp_;
	fp_ = nullptr;
	(void) std::fclose(fp);
	if (fd < 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	TellReplaceObserver(path_.c_str(), FileChange::kInPlaceBefore);
	if (SLIBIAppendWhole(fd, st_.st_size, {buf_, len_}) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	TellReplaceObserver(path_.c_str(), FileChange::kInPlaceAfter);
	return 0;
}

} // namespace slib

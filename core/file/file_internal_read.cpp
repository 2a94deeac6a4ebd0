/* Reading a key=value file line by line. */
#include "file_internal.h"

#include <cerrno>
#include <cstring>

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "file_internal_read";
} // namespace

namespace slib
{

int LineReader::Next()
{
	errno = 0;
	len_ = getline(&buf_, &cap_, fp_);
	if (len_ >= 0)
		return 1;
	len_ = 0;
	if (std::feof(fp_) && !std::ferror(fp_))
		return 0;
	return SLIB_FAIL(errno == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
}

std::string_view LineReader::Text() const
{
	if (!buf_)
		return {};
	return {buf_, strnlen(buf_, size_t(len_))};
}

void LineReader::Swap(LineReader &other)
{
	std::swap(buf_, other.buf_);
	std::swap(cap_, other.cap_);
	std::swap(len_, other.len_);
}

int SLIBIFileOpenRead(const char *szPath, StdioFile &fp) noexcept
{
	fp.reset(std::fopen(szPath, "re"));
	return fp ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
}

} // namespace slib

/* Reading a key=value file line by line. */
#include "file_internal.h"

#include <cerrno>
#include <cstring>

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "file_internal_read";
/* Large enough that a read or write costs little beside the bytes it
 * moves, small enough to stay a plain heap block that is reused. */
constexpr size_t kBlock = 64 * 1024;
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

int BlockReader::Next()
{
	/* The part line left behind the last block moves to the front. */
	if (used_ > 0) {
		std::memmove(buf_, buf_ + used_, len_ - used_);
		len_ -= used_;
		used_ = 0;
	}
	for (;;) {
		const char *nl =
		        len_ ? static_cast<const char *>(memrchr(buf_, '\n', len_)) : nullptr;
		if (nl || (eof_ && len_)) {
			used_ = nl && !eof_ ? size_t(nl - buf_) + 1 : len_;
			return 1;
		}
		if (eof_)
			return 0;
		if (len_ == cap_) {
			size_t cap = cap_ ? cap_ * 2 : kBlock;
			char *buf = static_cast<char *>(std::realloc(buf_, cap));
			if (!buf)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			buf_ = buf;
			cap_ = cap;
		}
		size_t n = std::fread(buf_ + len_, 1, cap_ - len_, fp_);
		len_ += n;
		if (n == 0) {
			if (std::ferror(fp_))
				return SLIB_FAIL(ERR_READ_FAILED);
			eof_ = true;
		}
	}
}

std::string_view SLIBILineAt(std::string_view block, size_t at) noexcept
{
	const char *base = block.data();
	const auto *nl = static_cast<const char *>(at ? memrchr(base, '\n', at) : nullptr);
	size_t start = nl ? size_t(nl - base) + 1 : 0;
	const auto *next =
	        static_cast<const char *>(std::memchr(base + at, '\n', block.size() - at));
	size_t end = next ? size_t(next - base) + 1 : block.size();
	return block.substr(start, end - start);
}

int SLIBIFileOpenRead(const char *szPath, StdioFile &fp) noexcept
{
	fp.reset(std::fopen(szPath, "re"));
	return fp ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
}

} // namespace slib

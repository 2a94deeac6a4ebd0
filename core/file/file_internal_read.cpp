/* Reading a key=value file line by line and in blocks of lines. */
#include "file_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "file_internal_read";
/* The largest first block: large enough that the calls of a read or
 * write cost little beside the bytes they move, and that a settings file
 * is mostly read in one; bounded so that a large file never needs a buffer
 * of its own size. */
constexpr size_t kMaxBlock = 1024 * 1024;
/* The smallest one, a page. */
constexpr size_t kMinBlock = 4096;

/* The code of a failed open: what is no regular file (a folder, a FIFO,
 * refused before it is read, never waited on) cannot be read as one. */
int OpenErr()
{
	return errno == EINVAL ? ERR_READ_FAILED : ERR_OPEN_FAILED;
}

/* A first block that holds a file of size bytes and its end (the read
 * that finds nothing more), in whole pages. */
size_t FirstBlock(off_t size)
{
	if (size <= 0 || size_t(size) >= kMaxBlock)
		return size <= 0 ? kMinBlock : kMaxBlock;
	return (size_t(size) / kMinBlock + 1) * kMinBlock;
}
} // namespace

namespace slib
{

int FileLineReader::Next()
{
	errno = 0;
	int rc = Read();
	if (rc >= 0)
		return rc;
	return SLIB_FAIL(errno == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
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
		/* At the end of the file the last read had room, so a byte of
		 * the buffer follows the block (a block that ends earlier ends
		 * at a line feed). */
		if (nl || (eof_ && len_)) {
			used_ = nl && !eof_ ? size_t(nl - buf_) + 1 : len_;
			return 1;
		}
		if (eof_)
			return 0;
		if (len_ == cap_) {
			size_t cap = cap_ ? cap_ * 2 : FirstBlock(hint_);
			char *buf = static_cast<char *>(std::realloc(buf_, cap));
			if (!buf)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			buf_ = buf;
			cap_ = cap;
		}
		ssize_t n = read(fd_, buf_ + len_, cap_ - len_);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return SLIB_FAIL(ERR_READ_FAILED);
		}
		len_ += size_t(n);
		eof_ = n == 0;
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

std::string_view BlockLines::NextLineWith(std::string_view text)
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

std::string_view BlockLines::NextLine()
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

int SLIBIFileOpenBlocks(const char *szPath, UniqueFd &fd, off_t &size) noexcept
{
	fd.reset(SLIBIOpenRegular(szPath, O_RDONLY));
	if (!fd)
		return SLIB_FAIL(OpenErr());
	/* The size only sizes the first block: without it the reader grows. */
	struct stat st;
	size = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
	return 0;
}

int SLIBIFileOpenRead(const char *szPath, StdioFile &fp) noexcept
{
	fp.reset(SLIBIFopenRegular(szPath));
	return fp ? 0 : SLIB_FAIL(OpenErr());
}

} // namespace slib

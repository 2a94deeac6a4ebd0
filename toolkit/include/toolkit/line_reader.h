/* Reading a stream line by line into one growing buffer, lines of any
 * length. */
#ifndef TOOLKIT_LINE_READER_H
#define TOOLKIT_LINE_READER_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace slib
{

class LineReader
{
public:
	explicit LineReader(FILE *fp) : fp_(fp) {}
	~LineReader() { std::free(buf_); }
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	/* 1 with a line, 0 at the end of the file, -1 on a read error (errno
	 * as getline left it): a read error is never an end of file. A line
	 * that found no memory sets neither the stream's end nor its error
	 * flag, and the stream stands within it, so the reader stays failed:
	 * what follows would be the rest of a line taken for a line. So is a
	 * line cut short by a failing read, which getline gives as a last
	 * line without its line feed. */
	int Read()
	{
		if (failed_)
			return -1;
		len_ = getline(&buf_, &cap_, fp_);
		if (len_ > 0 && (buf_[len_ - 1] == '\n' || !std::ferror(fp_)))
			return 1;
		len_ = 0;
		failed_ = !std::feof(fp_) || std::ferror(fp_);
		return failed_ ? -1 : 0;
	}
	/* The next line without its line feed, which is cut from the line as
	 * held; false at the end or on error. The view lives until the next
	 * call. */
	bool Next(std::string_view *line)
	{
		if (Read() <= 0)
			return false;
		if (EndsWithNewline())
			buf_[--len_] = '\0';
		*line = Raw();
		return true;
	}
	/* After Next gave false: true when that was a read error. */
	bool Failed() const { return failed_; }

	/* The line as read, with its line feed (if any) and any NUL bytes. */
	std::string_view Raw() const { return {buf_, size_t(len_)}; }
	/* The line as a C text: up to its first NUL. */
	std::string_view Text() const
	{
		if (!buf_)
			return {};
		return {buf_, strnlen(buf_, size_t(len_))};
	}
	char *Data() { return buf_; }
	bool EndsWithNewline() const { return len_ > 0 && buf_[len_ - 1] == '\n'; }
	/* Lets the caller keep this buffer (e.g. a found line) and read on into
	 * the other one. */
	void Swap(LineReader &other)
	{
		std::swap(buf_, other.buf_);
		std::swap(cap_, other.cap_);
		std::swap(len_, other.len_);
	}

private:
	FILE *fp_;
	char *buf_ = nullptr;
	size_t cap_ = 0;
	ssize_t len_ = 0;
	bool failed_ = false;
};

} // namespace slib

#endif

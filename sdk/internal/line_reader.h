/* Reading a text file line by line, lines of any length. */
#ifndef SDK_INTERNAL_LINE_READER_H
#define SDK_INTERNAL_LINE_READER_H

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qelo
{

class LineReader
{
public:
	explicit LineReader(FILE *fp) : fp_(fp) {}
	~LineReader() { std::free(buf_); }
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	/* The next line without its line feed; false at the end or on error.
	 * The view lives until the next call. */
	bool Next(std::string_view *line)
	{
		ssize_t n = getline(&buf_, &cap_, fp_);
		if (n < 0)
			return false;
		if (n > 0 && buf_[n - 1] == '\n')
			buf_[--n] = '\0';
		*line = std::string_view(buf_, static_cast<size_t>(n));
		return true;
	}
	/* After Next gave false: true when that was a read error. */
	bool Failed() const { return std::ferror(fp_) != 0; }

private:
	FILE *fp_;
	char *buf_ = nullptr;
	size_t cap_ = 0;
};

} // namespace qelo

#endif

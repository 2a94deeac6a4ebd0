/* Writing a replacement's new content into its sibling. */
#include "toolkit/replace.h"

#include <cstdarg>
#include <cstdio>

#include "toolkit/write_all.h"

namespace slib
{

FILE *FileReplace::Stream()
{
	if (!stream_ && fd_ >= 0)
		stream_ = fdopen(fd_, "w");
	return stream_;
}

int FileReplace::Write(std::string_view data)
{
	if (stream_) {
		if (std::fwrite(data.data(), 1, data.size(), stream_) != data.size())
			return Fail(Step::kWrite);
		return 0;
	}
	return SLIBIWriteAll(fd_, data) == 0 ? 0 : Fail(Step::kWrite);
}

int FileReplace::Printf(const char *format, ...)
{
	FILE *out = Stream();
	if (!out)
		return Fail(Step::kWrite);
	va_list args;
	va_start(args, format);
	int n = std::vfprintf(out, format, args);
	va_end(args);
	return n < 0 ? Fail(Step::kWrite) : 0;
}

} // namespace slib

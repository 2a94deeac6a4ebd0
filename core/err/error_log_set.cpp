/* Appending one line to a log file. */
#include "slib/err.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "toolkit/append.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"

namespace
{
constexpr char kSrc[] = "error_log_set";
} // namespace

int SLIBErrorLogSet(const char *szPath, const char *szText) noexcept
{
	if (!szPath || !szText)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The line is built first and written with one call: a reader or a
	 * killed writer never leaves half of it. The text is data, never a
	 * format. */
	size_t len = std::strlen(szText);
	slib::MallocPtr<char> line{static_cast<char *>(std::malloc(len + 1))};
	if (!line)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	std::memcpy(line.get(), szText, len);
	line.get()[len] = '\n';

	slib::UniqueFd fd{open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)};
	struct stat st;
	if (!fd)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	if (fstat(fd.get(), &st) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	/* A log that is a device or FIFO is written as a stream, uncut. */
	bool regular = S_ISREG(st.st_mode);
	if (slib::SLIBIAppendWhole(fd.release(), regular ? st.st_size : -1, {line.get(), len + 1},
	                           regular) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	return 0;
}

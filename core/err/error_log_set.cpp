/* Appending one line to a log file. */
#include "slib/err.h"

#include <cstdio>
#include <unistd.h>

#include "core/internal/fail.h"
#include "core/internal/raii.h"

namespace
{
constexpr char kSrc[] = "error_log_set";
} // namespace

int SLIBErrorLogSet(const char *szPath, const char *szText) noexcept
{
	if (!szPath || !szText)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	slib::StdioFile fp{std::fopen(szPath, "a+e")};
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	/* The text is data, never a format. */
	if (std::fputs(szText, fp.get()) == EOF || std::fputs("\n", fp.get()) == EOF)
		return SLIB_FAIL(ERR_WRITE_FAILED);

	/* stdio holds the text until the flush: a full disk shows only there. */
	if (std::fflush(fp.get()) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	(void) fsync(fileno(fp.get()));
	if (std::fclose(fp.release()) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	return 0;
}

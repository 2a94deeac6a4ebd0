/* The error record and the capture of its backtrace. */
#include "err_internal.h"

#include <cstdlib>
#include <execinfo.h>

namespace slib
{

constinit thread_local ErrRecord g_err = {};

void SLIBIErrCaptureBacktrace() noexcept
{
	g_err.frame_count = backtrace(g_err.frames, kMaxFrames);
	if (g_err.frame_count < 0)
		g_err.frame_count = 0;
}

void SLIBIErrEachFrame(void (*fn)(void *ctx, const char *line), void *ctx) noexcept
{
	if (g_err.frame_count <= 0)
		return;
	char **symbols = backtrace_symbols(g_err.frames, g_err.frame_count);
	if (!symbols)
		return;
	for (int i = 0; i < g_err.frame_count; i++)
		fn(ctx, symbols[i]);
	std::free(symbols);
}

} // namespace slib

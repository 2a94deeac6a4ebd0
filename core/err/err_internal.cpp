/* The error record and the capture of its backtrace. */
#include "err_internal.h"

#include <cstdlib>
#include <execinfo.h>

namespace slib
{

constinit ErrRecord g_err = {};

namespace
{

bool release_registered = false;

void ReleaseBacktrace()
{
	std::free(g_err.symbols);
	g_err.symbols = nullptr;
}

} // namespace

void SLIBIErrCaptureBacktrace() noexcept
{
	/* Registered once, at the first capture: the program has no static
	 * constructors, and a record never captured holds nothing to free. */
	if (!release_registered)
		release_registered = std::atexit(ReleaseBacktrace) == 0;

	ReleaseBacktrace();
	g_err.frame_count = backtrace(g_err.frames, kMaxFrames);
	if (g_err.frame_count < 0)
		g_err.frame_count = 0;
	g_err.symbols = g_err.frame_count > 0 ? backtrace_symbols(g_err.frames, g_err.frame_count)
	                                      : nullptr;
}

} // namespace slib

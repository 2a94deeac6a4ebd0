#include "slib/err.h"

#include <cstdio>
#include <syslog.h>

#include "toolkit/raii.h"
#include "err_internal.h"

void SLIBErrBacktraceLog(void) noexcept
{
	const auto &rec = slib::g_err;
	if (!rec.symbols)
		return;
	if (slib::StdioFile console{std::fopen("/dev/console", "we")}) {
		for (int i = 0; i < rec.frame_count; i++)
			std::fprintf(console.get(), "%s\n", rec.symbols[i]);
	}
	for (int i = 0; i < rec.frame_count; i++)
		syslog(LOG_ERR, "%s\n", rec.symbols[i]);
}

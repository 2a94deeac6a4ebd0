#include "slib/err.h"

#include <cstdio>

#include "toolkit/log.h"
#include "toolkit/raii.h"
#include "err_internal.h"

void SLIBErrBacktraceLog(void) noexcept
{
	if (slib::StdioFile console{std::fopen("/dev/console", "we")}) {
		slib::SLIBIErrEachFrame(
		        [](void *fp, const char *line) {
			        std::fprintf(static_cast<FILE *>(fp), "%s\n", line);
		        },
		        console.get());
	}
	slib::SLIBIErrEachFrame(
	        [](void *, const char *line) { slib::SLIBILog(LOG_ERR, "%s\n", line); }, nullptr);
}

#include "slib/err.h"

#include <cstdio>

#include "err_internal.h"

void SLIBErrBacktracePrint(void) noexcept
{
	slib::SLIBIErrEachFrame([](void *, const char *line) { std::printf("%s\n", line); },
	                        nullptr);
}

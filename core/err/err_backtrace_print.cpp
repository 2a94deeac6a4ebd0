#include "slib/err.h"

#include <cstdio>

#include "err_internal.h"

void SLIBErrBacktracePrint(void) noexcept
{
	if (!slib::g_err.symbols)
		return;
	for (int i = 0; i < slib::g_err.frame_count; i++)
		std::printf("%s\n", slib::g_err.symbols[i]);
}

#include "slib/err.h"

#include "err_internal.h"

int SLIBErrGetLine(void) noexcept
{
	return slib::g_err.line;
}

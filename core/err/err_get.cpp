#include "slib/err.h"

#include "err_internal.h"

int SLIBErrGet(void) noexcept
{
	return slib::g_err.code;
}

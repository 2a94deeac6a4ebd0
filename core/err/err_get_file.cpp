#include "slib/err.h"

#include "err_internal.h"

const char *SLIBErrGetFile(void) noexcept
{
	return slib::g_err.file;
}

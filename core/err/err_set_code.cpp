#include "slib/err.h"

#include "err_internal.h"

void SLIBErrSetCode(int code) noexcept
{
	SLIBErrSet(code, nullptr, 0);
}

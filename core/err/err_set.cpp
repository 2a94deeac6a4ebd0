#include "slib/err.h"

#include "err_internal.h"

void SLIBErrSet(int code, const char *szFile, int line) noexcept
{
	slib::g_err.code = code;
	slib::g_err.file = szFile;
	slib::g_err.line = line;
	slib::SLIBIErrCaptureBacktrace();
}

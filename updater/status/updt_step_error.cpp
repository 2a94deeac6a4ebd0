/* A step's failure: logged and counted. */
#include "updt/status.h"

#include <cstdarg>
#include <syslog.h>

#include "status_internal.h"

constinit int updt::status::g_step_errors = 0;

void UPDTStepError(int iPriority, const char *szFormat, ...) noexcept
{
	va_list ap;
	va_start(ap, szFormat);
	vsyslog(iPriority, szFormat, ap);
	va_end(ap);
	updt::status::g_step_errors++;
}

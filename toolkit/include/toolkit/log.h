/* The core's one way to syslog, for the few messages its callers rely on.
 * Library code logs nothing else; never pass a secret or a settings line. */
#ifndef TOOLKIT_LOG_H
#define TOOLKIT_LOG_H

#include <cstdarg>
#include <syslog.h>

namespace slib
{

__attribute__((format(printf, 2, 3))) inline void SLIBILog(int priority, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsyslog(priority, format, args);
	va_end(args);
}

} // namespace slib

#endif

/* The core's one way to syslog, for the few messages its callers rely on.
 * Library code logs nothing else; never pass a secret or a settings line. */
#ifndef TOOLKIT_LOG_H
#define TOOLKIT_LOG_H

#include <cerrno>
#include <cstdarg>
#include <sys/types.h>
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

/* What a writer found at a file's name and would not write through or over
 * (a symbolic link, a second name of another file, a FIFO, another user's
 * file): the file and errno, in the one form every writer logs. */
inline void SLIBILogRefused(const char *path, int err)
{
	errno = err;
	SLIBILog(LOG_ERR, "Refused to write [%s], errno=[%d/%m]", path, err);
}

/* An entry that no writer of the file made (a link, a FIFO, a socket,
 * another user's file), removed from a fixed temporary's name before the
 * writer made its own there. */
inline void SLIBILogRemovedPlanted(const char *path, mode_t mode, uid_t uid)
{
	SLIBILog(LOG_WARNING, "Removed [%s], not a writer's temporary (mode %o, uid %u)", path,
	         unsigned(mode), unsigned(uid));
}

} // namespace slib

#endif

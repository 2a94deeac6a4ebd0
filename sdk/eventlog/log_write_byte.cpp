/* One unbuffered write into an event-log file. */
#include "qelo/eventlog.h"

#include <unistd.h>

#include "internal/log.h"

int QELOLogWriteByte(int fd, const void *pBytes, int cb) noexcept
{
	ssize_t written = write(fd, pBytes, static_cast<size_t>(cb));
	if (written < 0)
		slib::SLIBILog(LOG_ERR, "QELOLogWriteByte(): write() error!, input count is [%d]",
		               cb);
	return static_cast<int>(written);
}

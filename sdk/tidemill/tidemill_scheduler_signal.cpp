#include "qelo/tidemill.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "internal/log.h"
#include "toolkit/raii.h"

int QELOTidemillSchedulerSignal(int iSignal) noexcept
{
	slib::UniqueFd fd{open("/var/run/scheduler.pid", O_RDONLY | O_CLOEXEC)};
	if (!fd) {
		if (errno == ENOENT)
			return 0; /* no scheduler runs */
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to open scheduler pid. %s (%d)",
		               __FILE_NAME__, __LINE__, std::strerror(err), err);
		return -1;
	}
	char buf[1024];
	ssize_t got = read(fd.get(), buf, sizeof(buf) - 1);
	if (got <= 0)
		return -1;
	buf[got] = '\0';
	/* 0 and below would reach whole process groups, 1 is init. */
	pid_t pid = std::atoi(buf);
	if (pid <= 1)
		return 0;
	if (kill(pid, iSignal) != 0 && errno != ESRCH) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to send HUP to scheduler, reason=%s(%d)",
		               __FILE_NAME__, __LINE__, std::strerror(err), err);
		return -1;
	}
	return 0;
}

/* Unlocking and closing an auto-block file. */
#include "qelo/autoblock.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

#include "internal/log.h"

void AutoBlockFileClose(int fd) noexcept
{
	if (fd < 0)
		return;
	if (flock(fd, LOCK_UN) != 0)
		QELO_LOG(LOG_ERR, "Fail to unlock autoblock file, errno=[%d/%m]", errno);
	(void) close(fd);
}

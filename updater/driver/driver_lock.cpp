/* One updater at a time: the lock a run holds from before its first change
 * to its end. */
#include "driver_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include "slib/lock.h"
#include "toolkit/shared_dir.h"
#include "updt/driver.h"
#include "updt/status.h"

namespace updt
{

namespace
{

/* A fixed path, so that updaters started from different patch folders or
 * volumes meet on it, in the folder of the system's named locks, which
 * only root may write. */
constexpr char kUpdateLock[] = "/tmp/lock/lock_updater";

/* A refused run writes this one line and nothing else: the progress file
 * and the log's earlier lines belong to the update that holds the lock. */
int Refuse(const char *why)
{
	char text[160];
	(void) snprintf(text, sizeof(text),
	                "%s: this update was refused before changing anything. (errno = %d)", why,
	                UPDT_ERROR_UPDATE_BUSY);
	UPDTWriteLog(text);
	return -1;
}

int CannotTake(int err)
{
	syslog(LOG_ERR, "%s(%d): the update lock cannot be taken: %s, errno = %d", kMain, __LINE__,
	       kUpdateLock, err);
	return Refuse("The update lock cannot be taken");
}

} // namespace

int TakeUpdateLock()
{
	/* The folder is checked before it is trusted, and a name planted in it
	 * (a link, a FIFO, a second name of another file) is never used. */
	int fd = -1;
	if (SLIBFileLockCheckDir() == 0)
		fd = slib::SLIBISharedFileOpen(kUpdateLock, O_RDONLY | O_CREAT, 0600);
	if (fd < 0)
		return CannotTake(errno);
	/* Held to the end of the run, and by nothing else: close-on-exec keeps
	 * it from the programs the update starts, a server among them that
	 * outlives the update. */
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
		return fd;
	int err = errno;
	(void) close(fd);
	if (err != EWOULDBLOCK)
		return CannotTake(err);
	syslog(LOG_ERR,
	       "%s(%d): another updater is running: this one stops before changing anything", kMain,
	       __LINE__);
	return Refuse("Another update is running");
}

} // namespace updt

/* Opening and locking an auto-block file, with retries. */
#include "qelo/autoblock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "autoblock_file_open";
constexpr int kTries = 30;
} // namespace

int AutoBlockFileOpen(const char *szPath, int iFlags, int iLockOp) noexcept
{
	if (!szPath || iFlags < 0 || iLockOp < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	for (int i = 0; i < kTries; i++) {
		/* As an add opens it: a link or a second name would have the
		 * walk read or clear another file's bytes. */
		mode_t old = umask(0);
		int fd = slib::SLIBIOpenJudged(szPath, iFlags, 0644, slib::SLIBINotSingle);
		int err = errno;
		(void) umask(old);
		if (fd < 0 && err == ENOENT)
			return SLIB_FAIL(ERR_NO_SUCH_FILE);
		/* What is no regular file of one name stays so: no retry. */
		if (fd < 0 && (err == EINVAL || err == EMLINK || err == ELOOP)) {
			QELO_LOG(LOG_ERR, "[%s] is not a regular file of one name, errno=[%d/%m]",
			         szPath, err);
			return SLIB_FAIL(ERR_OPEN_FAILED);
		}
		if (fd >= 0) {
			if (flock(fd, iLockOp) == 0)
				return fd;
			err = errno;
			(void) close(fd);
		}
		errno = err;
		if (i + 1 == kTries) {
			QELO_LOG(LOG_ERR, "Open and lock [%s] failed exceeds try count for %d(%m)",
			         szPath, kTries);
			break;
		}
		sleep(1);
	}
	return SLIB_FAIL(ERR_LOCK_FAILED);
}

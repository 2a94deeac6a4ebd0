/* Writing a status file over its start under its flock. */
#include "updt/status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"
#include "toolkit/write_all.h"

namespace
{

constexpr int kFurtherAttempts = 20;
constexpr useconds_t kAttemptGapUs = 337;

/* The status files have fixed names in /tmp, where anybody can plant a
 * link, a FIFO or a hard link to a file of someone else: only a regular
 * file of ours with no other name is written. An existing file is kept
 * whole; only a missing one is created. */
slib::UniqueFd OpenStatusFile(const char *path)
{
	slib::UniqueFd fd{slib::SLIBISharedFileOpen(path, O_RDWR)};
	if (!fd && errno == ENOENT)
		fd.reset(slib::SLIBISharedFileOpen(path, O_WRONLY | O_CREAT, 0644));
	return fd;
}

bool LockFile(int fd, bool retry)
{
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
		return true;
	if (!retry)
		return false;
	for (int i = 0; i < kFurtherAttempts; i++) {
		(void) usleep(kAttemptGapUs);
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return true;
	}
	return false;
}

} // namespace

int UPDTWriteStatusFile(const char *szPath, const char *szText, int fRetry) noexcept
{
	if (!szPath || !szText)
		return -1;
	slib::UniqueFd fd = OpenStatusFile(szPath);
	if (!fd)
		return -1;
	if (!LockFile(fd.get(), fRetry != 0))
		return -2;

	/* Written straight to the descriptor, just opened at the file's start:
	 * the text is in the file, and any write error known, before the
	 * reader can take the lock. */
	int result = slib::SLIBIWriteAll(fd.get(), szText) == 0 ? 0 : -3;
	(void) flock(fd.get(), LOCK_UN);
	if (fd.Close() != 0)
		result = -3;
	return result;
}

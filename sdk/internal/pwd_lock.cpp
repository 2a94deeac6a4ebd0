#include "internal/pwd_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"

namespace qelo
{
namespace
{

/* The file and the wait of the C library's lckpwdf, which the system's
 * account tools take. */
constexpr char kPwdLockFile[] = "/etc/.pwd.lock";
constexpr int kWaitMs = 15000;
constexpr int kPauseMs = 50;

constinit std::mutex g_mutex;
constinit int g_holds = 0;
/* The held lock's descriptor, -1 when none; closing it releases it. */
constinit int g_fd = -1;

/* The lock lckpwdf takes: a write lock of the whole file. */
int TryLock(int fd)
{
	struct flock fl = {};
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	return fcntl(fd, F_SETLK, &fl);
}

/* As lckpwdf, but never blocked in the open (a FIFO at the name is
 * refused), never through a link, and waiting by polling, without a
 * signal, at most wait_ms. 0; -1 logged. */
int Take(int wait_ms)
{
	slib::UniqueFd fd{slib::SLIBIOpenRegular(
	        kPwdLockFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600)};
	if (!fd) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, [%s] not opened: account files not changed.", errno,
		         kPwdLockFile);
		return -1;
	}
	for (int waited = 0; TryLock(fd.get()) != 0; waited += kPauseMs) {
		if ((errno != EACCES && errno != EAGAIN && errno != EINTR) || waited >= wait_ms) {
			QELO_LOG(LOG_ERR,
			         "errno=%d/%m, [%s] held by another program for %d s: account "
			         "files not changed.",
			         errno, kPwdLockFile, waited / 1000);
			return -1;
		}
		(void) usleep(kPauseMs * 1000);
	}
	g_fd = fd.release();
	return 0;
}

} // namespace

int AccountFilesLock() noexcept
{
	const std::lock_guard<std::mutex> guard(g_mutex);
	if (g_holds == 0 && Take(kWaitMs) != 0)
		return -1;
	g_holds++;
	return 0;
}

int AccountFilesTryLock() noexcept
{
	const std::lock_guard<std::mutex> guard(g_mutex);
	if (g_holds == 0 && Take(0) != 0)
		return -1;
	g_holds++;
	return 0;
}

void AccountFilesUnlock() noexcept
{
	const std::lock_guard<std::mutex> guard(g_mutex);
	if (g_holds > 0 && --g_holds == 0) {
		(void) close(g_fd);
		g_fd = -1;
	}
}

} // namespace qelo

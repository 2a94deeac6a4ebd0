/* Running a program without a shell and waiting for its exit status. */
#include "slib/proc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <paths.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slib/lock.h"

namespace
{

constexpr char kSrc[] = "proc_exec";

[[noreturn]] void RunChild(const char *path, const char *const args[4])
{
	int null_fd = open(_PATH_DEVNULL, O_RDWR);
	if (null_fd >= 0) {
		(void) dup2(null_fd, STDIN_FILENO);
		(void) dup2(null_fd, STDOUT_FILENO);
		(void) dup2(null_fd, STDERR_FILENO);
		/* With a standard descriptor closed in the caller, /dev/null opened
		 * on it, and closing it would take it from the program again. */
		if (null_fd > STDERR_FILENO)
			(void) close(null_fd);
	}
	(void) SLIBFileLockCloseAll();
	/* Whatever else the caller has open (a flocked status file, say) must
	 * not live on in a service this program may start. */
	(void) close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
	(void) setsid();
	if (chdir("/") != 0)
		_exit(255);
	(void) clearenv();

	char *argv[6] = {const_cast<char *>(path)};
	for (int i = 0; i < 4 && args[i]; i++)
		argv[i + 1] = const_cast<char *>(args[i]);
	(void) execv(path, argv);
	/* Not exit(): the atexit functions and the stdio buffers copied from
	 * the parent belong to the parent. */
	_exit(255);
}

/* The status of the child, or -1. EINTR is no answer: the child runs on. */
int WaitChild(pid_t pid)
{
	int status;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int SLIBProcExec(const char *szPath, const char *a1, const char *a2, const char *a3,
                 const char *a4) noexcept
{
	if (!szPath)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	/* SA_NOCLDWAIT or an ignored SIGCHLD let the kernel reap the child, and
	 * its status would be lost: wait with the default action meanwhile. */
	struct sigaction saved;
	bool changed = false;
	if (sigaction(SIGCHLD, nullptr, &saved) == 0 &&
	    ((saved.sa_flags & SA_NOCLDWAIT) || saved.sa_handler == SIG_IGN)) {
		struct sigaction waitable = saved;
		waitable.sa_flags &= ~SA_NOCLDWAIT;
		if (waitable.sa_handler == SIG_IGN)
			waitable.sa_handler = SIG_DFL;
		changed = sigaction(SIGCHLD, &waitable, nullptr) == 0;
	}

	const char *const args[4] = {a1, a2, a3, a4};
	int result = -1;
	pid_t pid = fork();
	if (pid == 0)
		RunChild(szPath, args);
	if (pid > 0)
		result = WaitChild(pid);

	if (changed)
		(void) sigaction(SIGCHLD, &saved, nullptr);
	if (result < 0)
		return SLIB_FAIL(ERR_EXEC_FAILED);
	return result;
}

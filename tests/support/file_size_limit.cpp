#include "support/file_size_limit.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelo::test
{

bool WithFileSizeLimit(off_t limit, const std::function<bool()> &fn)
{
	pid_t pid = fork();
	if (pid < 0)
		return false;
	if (pid == 0) {
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
		setrlimit(RLIMIT_FSIZE, &lim);
		_exit(fn() ? 0 : 1);
	}
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return false;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qelo::test

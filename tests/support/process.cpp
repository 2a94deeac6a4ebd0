#include "support/process.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace qelo::test
{

bool InChild(const std::function<bool()> &fn)
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(fn() ? 0 : 1);
	int status = 0;
	return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
	       WEXITSTATUS(status) == 0;
}

bool HeldOpen(const std::string &path)
{
	for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
		std::error_code ec;
		if (std::filesystem::read_symlink(fd.path(), ec) == path)
			return true;
	}
	return false;
}

} // namespace qelo::test

#include "support/process.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

bool InChildren(int count, const std::function<bool(int)> &fn)
{
	std::vector<pid_t> kids;
	for (int k = 0; k < count; k++) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(fn(k) ? 0 : 1);
		if (pid > 0)
			kids.push_back(pid);
	}
	bool ok = int(kids.size()) == count;
	for (pid_t pid : kids) {
		int status = 0;
		ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
		     WEXITSTATUS(status) == 0 && ok;
	}
	return ok;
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

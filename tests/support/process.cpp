#include "support/process.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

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

namespace
{

/* Whether pid has the lock folder or a lock file open (/tmp/lock, a file in
 * it, or one whose name ends in ".lock": the writer locks and the system
 * tools' lock), as a process has while it pauses between two attempts at a
 * lock; a pause for any other reason has none open. */
bool HasALockOpen(pid_t pid)
{
	std::error_code ec;
	const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
	for (const auto &fd : std::filesystem::directory_iterator(fds, ec)) {
		const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
		if (target == "/tmp/lock" || target.starts_with("/tmp/lock/") ||
		    target.ends_with(".lock"))
			return true;
	}
	return false;
}

} // namespace

bool WaitsForALock(pid_t pid)
{
	const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < end) {
		/* The number of the call it is blocked in; "running" else. */
		const std::string state = ReadFile(path);
		if (!state.empty() && std::isdigit(static_cast<unsigned char>(state[0]))) {
			const long nr = std::stol(state);
			if (nr == SYS_flock || nr == SYS_fcntl)
				return true;
			if ((nr == SYS_nanosleep || nr == SYS_clock_nanosleep) && HasALockOpen(pid))
				return true;
			if (nr == SYS_wait4 || nr == SYS_waitid)
				return false;
		}
		usleep(1000);
	}
	return false;
}

} // namespace qelo::test

/* Building and running shell commands. */
#include "toolkit/shell.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace slib
{

std::string ShellQuote(std::string_view text)
{
	std::string quoted = "'";
	for (char c : text) {
		if (c == '\'')
			quoted += "'\\''";
		else
			quoted += c;
	}
	quoted += '\'';
	return quoted;
}

int RunShell(const char *cmd) noexcept
{
	if (!cmd) {
		errno = EINVAL;
		return -1;
	}
	/* Not system(): it ignores SIGINT and SIGQUIT in the caller while the
	 * command runs, so a stop asked of the caller then would be lost. The
	 * shell starts with no signal blocked. */
	posix_spawnattr_t attr;
	if (int err = posix_spawnattr_init(&attr)) {
		errno = err;
		return -1;
	}
	sigset_t none;
	sigemptyset(&none);
	(void) posix_spawnattr_setsigmask(&attr, &none);
	(void) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
	char sh[] = "sh", dash_c[] = "-c";
	char *const argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
	pid_t pid;
	int err = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
	(void) posix_spawnattr_destroy(&attr);
	if (err != 0) {
		errno = err;
		/* As the shell's own status for a program it cannot start. */
		return err == ENOENT || err == EACCES || err == ENOEXEC ? 127 : -1;
	}
	int status;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return -1;
	}
	if (!WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

} // namespace slib

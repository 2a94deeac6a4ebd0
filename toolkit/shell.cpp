/* Building and running shell commands. */
#include "toolkit/shell.h"

#include <cstdlib>
#include <sys/wait.h>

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
	int status = std::system(cmd);
	if (status == -1 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

} // namespace slib

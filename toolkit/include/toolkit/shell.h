/* Commands for the shell: quoting a value that comes from outside so that
 * it stays one word, whatever it holds, and running a command. */
#ifndef TOOLKIT_SHELL_H
#define TOOLKIT_SHELL_H

#include <string>
#include <string_view>

namespace slib
{

/* The text in single quotes, each of its own quotes written '\''. */
std::string ShellQuote(std::string_view text);

/* Runs cmd through the shell: its exit status (127 when the shell could
 * not be started or could not find the command), or -1 when it has none:
 * no process could be made for the shell (errno says why), or a signal
 * ended the command (a dd cut off half-way has failed). */
int RunShell(const char *cmd) noexcept;
inline int RunShell(const std::string &cmd) noexcept
{
	return RunShell(cmd.c_str());
}

} // namespace slib

#endif

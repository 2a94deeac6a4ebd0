/* Commands for the shell: quoting a value that comes from outside so that
 * it stays one word, whatever it holds. */
#ifndef TOOLKIT_SHELL_H
#define TOOLKIT_SHELL_H

#include <string>
#include <string_view>

namespace slib
{

/* The text in single quotes, each of its own quotes written '\''. */
std::string ShellQuote(std::string_view text);

} // namespace slib

#endif

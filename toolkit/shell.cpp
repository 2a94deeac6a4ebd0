/* Building and running shell commands. */
#include "toolkit/shell.h"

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

} // namespace slib

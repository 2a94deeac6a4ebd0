#include "crontab_internal.h"

namespace qelo
{

namespace
{

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

} // namespace

bool CrontabLineRuns(std::string_view line, std::string_view command)
{
	if (line.empty() || line[0] == '#' || line[0] == ';' || command.empty())
		return false;
	for (size_t at = line.find(command); at != std::string_view::npos;
	     at = line.find(command, at + 1)) {
		size_t end = at + command.size();
		if ((at == 0 || IsBlank(line[at - 1])) &&
		    (end == line.size() || IsBlank(line[end])))
			return true;
	}
	return false;
}

} // namespace qelo

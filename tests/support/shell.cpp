#include "support/shell.h"

#include <cstdio>
#include <sys/wait.h>

namespace qelo::test
{

std::string Shell(const std::string &cmd, int *status)
{
	std::string out;
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	char buf[4096];
	size_t n;
	while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	int st = p ? pclose(p) : -1;
	if (status)
		*status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return out;
}

} // namespace qelo::test

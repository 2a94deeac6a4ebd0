#include "support/command.h"

#include <cstdio>

namespace qelo::test
{

std::string CommandOutput(const std::string &cmd)
{
	std::string out;
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	if (!p)
		return "failed: popen";
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	return pclose(p) == 0 ? out : "failed: " + out;
}

} // namespace qelo::test

/* Reading the process id from a pid file. */
#include "slib/proc.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/internal/raii.h"

int SLIBProcPidFileRead(const char *szPath) noexcept
{
	if (!szPath)
		return -1;
	slib::StdioFile fp{std::fopen(szPath, "re")};
	if (!fp)
		return -1;

	char text[32];
	if (!std::fgets(text, sizeof(text), fp.get()))
		return 0;
	/* Digits only: "-2" (which %u would take) must not become a pid, since
	 * a negative pid signals a whole process group. */
	const char *p = text;
	while (std::isspace(static_cast<unsigned char>(*p)))
		p++;
	if (!std::isdigit(static_cast<unsigned char>(*p)))
		return 0;
	errno = 0;
	unsigned long pid = std::strtoul(p, nullptr, 10);
	if (errno != 0 || pid > INT_MAX)
		return 0;
	return static_cast<int>(pid);
}

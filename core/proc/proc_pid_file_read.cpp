#include "slib/proc.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "toolkit/raii.h"

int SLIBProcPidFileRead(const char *szPath) noexcept
{
	if (!szPath)
		return -1;
	slib::StdioFile fp{std::fopen(szPath, "re")};
	if (!fp)
		return -1;

	/* Like "%u": white space, line feeds included, may come first, and the
	 * number may carry a '+'. */
	int c;
	do
		c = std::getc(fp.get());
	while (c != EOF && std::isspace(c));
	if (c == EOF)
		return 0;
	char text[32] = {static_cast<char>(c)};
	if (!std::fgets(text + 1, sizeof(text) - 1, fp.get()) && std::ferror(fp.get()))
		return 0;
	/* Digits only: "-2" (which %u would take) must not become a pid, since
	 * a negative pid signals a whole process group. */
	const char *p = text[0] == '+' ? text + 1 : text;
	if (!std::isdigit(static_cast<unsigned char>(*p)))
		return 0;
	errno = 0;
	unsigned long pid = std::strtoul(p, nullptr, 10);
	if (errno != 0 || pid > INT_MAX)
		return 0;
	return static_cast<int>(pid);
}

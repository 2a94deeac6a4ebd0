#include "slib/err.h"

#include <cstdio>
#include <unistd.h>

void SLIBErrorLogClear(const char *szPath) noexcept
{
	if (!szPath)
		return;
	FILE *fp = std::fopen(szPath, "we");
	if (!fp)
		return;
	(void) std::fflush(fp);
	(void) fsync(fileno(fp));
	(void) std::fclose(fp);
}

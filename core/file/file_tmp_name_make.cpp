/* Names unique within the process, for temporary files. */
#include "slib/file.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
constinit int g_counter = 0;
} // namespace

int SLIBFileTmpNameMake(const char *szPrefix, char *szBuf, int cbBuf) noexcept
{
	if (!szPrefix || !szBuf || cbBuf < 0)
		return -1;
	std::memset(szBuf, 0, size_t(cbBuf));
	char suffix[32];
	int n = std::snprintf(suffix, sizeof(suffix), "%d-%d", int(getpid()), g_counter++);
	size_t prefix_len = std::strlen(szPrefix);
	if (prefix_len + size_t(n) + 1 > size_t(cbBuf))
		return -1;
	std::memcpy(szBuf, szPrefix, prefix_len);
	std::memcpy(szBuf + prefix_len, suffix, size_t(n) + 1);
	return 0;
}

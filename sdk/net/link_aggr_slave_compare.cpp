#include "qelo/net.h"

#include <cstring>

int LinkAggrSlaveCompare(const void *pA, const void *pB) noexcept
{
	return std::strncmp(static_cast<const char *>(pA), static_cast<const char *>(pB), 16);
}

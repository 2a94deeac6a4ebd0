#include "qelo/net.h"

#include <cstring>

int NetInterfaceNameCompare(const void *pA, const void *pB) noexcept
{
	const auto *a = static_cast<const QELONETIFINFO *>(pA);
	const auto *b = static_cast<const QELONETIFINFO *>(pB);
	return std::strncmp(a->szName, b->szName, sizeof(a->szName));
}

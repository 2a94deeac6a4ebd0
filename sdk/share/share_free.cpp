#include "qelo/share.h"

#include <cstdlib>

void QELOShareFree(PQELOSHARE pShare) noexcept
{
	std::free(pShare);
}

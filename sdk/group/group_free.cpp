#include "qelo/group.h"

#include <cstdlib>

void QELOGroupFree(PQELOGROUP pGroup) noexcept
{
	std::free(pGroup);
}

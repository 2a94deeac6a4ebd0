#include "qelo/user.h"

#include <cstdlib>

void QELOUserFree(PQELOUSER pUser) noexcept
{
	std::free(pUser);
}

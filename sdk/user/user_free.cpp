/* Releasing a user record. */
#include "qelo/user.h"

#include <cstdlib>

void QELOUserFree(PQELOUSER pUser) noexcept
{
	std::free(pUser);
}

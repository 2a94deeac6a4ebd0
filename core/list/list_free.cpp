#include "slib/list.h"

#include <cstdlib>

void SLIBSzListFree(PSLIBSZLIST pList) noexcept
{
	std::free(pList);
}

#include "slib/hash.h"

#include <cstdlib>

void SLIBSzHashFree(PSLIBSZHASH pHash) noexcept
{
	std::free(pHash);
}

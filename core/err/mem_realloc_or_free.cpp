#include "slib/err.h"

#include <cstdlib>

void *SLIBMemReallocOrFree(void *pBlock, int cbSize) noexcept
{
	void *result = nullptr;
	if (cbSize > 0)
		result = pBlock ? std::realloc(pBlock, cbSize) : std::malloc(cbSize);
	/* A null result means nothing is held, whatever the caller passed in. */
	if (!result)
		std::free(pBlock);
	return result;
}

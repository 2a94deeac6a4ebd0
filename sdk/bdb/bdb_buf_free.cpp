#include "qelo/bdb.h"

#include <cstdlib>

void QELOBDbBufFree(void *pBuf) noexcept
{
	std::free(pBuf);
}

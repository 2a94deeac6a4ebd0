#include "slib/hash.h"

#include "hash_internal.h"

void SLIBSzHashRemoveAll(PSLIBSZHASH pHash) noexcept
{
	if (!pHash)
		return;
	for (intptr_t i = 0; i < pHash->nBucket; i++)
		pHash->rgBucket[i].szKey = nullptr;
	pHash->nKey = 0;
	pHash->cbFree = pHash->cbStrArea;
	pHash->pchNext = slib::StringArea(pHash);
}

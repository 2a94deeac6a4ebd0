#include "qelo/user.h"

#include <cstdlib>

void QELOLocalUserInfoFree(PQELOLOCALUSERINFO *ppHead) noexcept
{
	if (!ppHead)
		return;
	for (PQELOLOCALUSERINFO node = *ppHead; node;) {
		PQELOLOCALUSERINFO next = node->pNext;
		std::free(node);
		node = next;
	}
	*ppHead = nullptr;
}

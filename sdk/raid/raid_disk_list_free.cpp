#include "qelo/raid.h"

#include <cstdlib>

void QELORaidDiskListFree(QELORAIDDISK *pList) noexcept
{
	while (pList) {
		QELORAIDDISK *next = pList->pNext;
		std::free(pList);
		pList = next;
	}
}

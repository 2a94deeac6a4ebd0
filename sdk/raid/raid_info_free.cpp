#include "qelo/raid.h"

#include <cstdlib>

void QELORaidInfoFree(QELORAIDINFO *pInfo) noexcept
{
	if (!pInfo)
		return;
	QELORaidDiskListFree(pInfo->pDiskList);
	std::free(pInfo);
}

#include "slib/list.h"

#include "list_internal.h"

void SLIBSzListRemoveAll(PSLIBSZLIST pList) noexcept
{
	if (!pList)
		return;
	pList->nItem = 0;
	pList->pchLow = slib::ListEnd(pList);
	pList->cbFree = pList->cbSize - slib::kHeader;
	*pList->szEmpty = '\0';
}

#include "slib/list.h"

int SLIBSzListUnshift(PSLIBSZLIST *ppList, const char *szItem) noexcept
{
	return SLIBSzListInsert(ppList, 0, szItem);
}

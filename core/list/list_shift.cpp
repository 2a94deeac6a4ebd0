#include "slib/list.h"

const char *SzSLIBSzListShift(PSLIBSZLIST pList) noexcept
{
	return SzSLIBSzListRemove(pList, 0);
}

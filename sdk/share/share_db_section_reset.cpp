/* Emptying the reader's working data for the next section. */
#include "share_internal.h"

void ShareDBSectionReset(PSLIBSZLIST pList, PSLIBSZHASH pHash, int iSecType) noexcept
{
	if (iSecType == qelo::kSectionReserved)
		SLIBSzListRemoveAll(pList);
	else if (iSecType == qelo::kSectionShare)
		SLIBSzHashRemoveAll(pHash);
}

/* Whether an image has outgrown its partition. */
#include "updt/flash.h"

int UPDTNeedResize(const PATCHINFO *pTable, int rows) noexcept
{
	if (!pTable)
		return 0;
	for (int i = 0; i < rows; ++i)
		if (pTable[i].balance < 0)
			return 1;
	return 0;
}

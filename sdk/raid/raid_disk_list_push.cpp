#include "qelo/raid.h"

#include "slib/err.h"

namespace
{
constexpr char kSrc[] = "raid_disk_list_push";
}

void QELORaidDiskListPush(QELORAIDDISK **ppList, QELORAIDDISK *pDisk) noexcept
{
	if (!ppList || !pDisk) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return;
	}
	pDisk->pNext = *ppList;
	*ppList = pDisk;
}

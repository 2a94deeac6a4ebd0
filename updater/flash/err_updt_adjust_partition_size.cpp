/* The re-lay: moving erase blocks to the partitions whose images outgrew them. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

namespace
{

bool Eligible(const PATCHINFO &row)
{
	return !UPDTIsReservedPartition(row.part) && !NameEquals(row.file, kBootLoaderFile);
}

/* Pass 1: blocks move one at a time from the eligible row with most to spare. */
bool CoverDeficits(PATCHINFO *t, int rows)
{
	for (int i = 0; i < rows; ++i) {
		while (t[i].balance < 0) {
			/* A reserved row is never grown by pass 2: giving it blocks here
			 * would only shrink its donor, and its write would then fail
			 * after erasing. */
			int donor = -1;
			for (int j = 0; j < rows && !UPDTIsReservedPartition(t[i].part); ++j)
				if (j != i && Eligible(t[j]) &&
				    (donor < 0 || t[j].balance > t[donor].balance))
					donor = j;
			if (donor < 0 || t[donor].balance < 1) {
				syslog(LOG_ERR, "%s(%d): negative balance",
				       "ErrUPDTAdjustPartitionSize", __LINE__);
				return false;
			}
			--t[donor].balance;
			--t[donor].resize;
			++t[i].balance;
			++t[i].resize;
		}
	}
	return true;
}

/* Pass 2: rows from the first resized one on move by the blocks added
 * before them, until the offsets cancel; in table order. */
void Relay(PATCHINFO *t, int rows)
{
	int64_t offset = 0;
	for (int i = 0; i < rows && t[i].part; ++i) {
		if (UPDTIsReservedPartition(t[i].part) || (offset == 0 && t[i].resize == 0))
			continue;
		t[i].start += static_cast<uint32_t>(offset * gEraseBlockSize);
		offset += t[i].resize;
		t[i].size +=
		        static_cast<uint32_t>(static_cast<int64_t>(t[i].resize) * gEraseBlockSize);
		t[i].fneedupdate = 1;
	}
}

} // namespace

int ErrUPDTAdjustPartitionSize(PATCHINFO *pTable, int rows) noexcept
{
	if (!pTable || rows < 1 || gEraseBlockSize == 0) {
		syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	if (!CoverDeficits(pTable, rows))
		return -1;
	Relay(pTable, rows);
	/* The re-lay follows table order, not the flash's: a moved partition
	 * may land on one that is not rewritten (the boot loader, the
	 * directory) or beyond the flash. */
	return LayoutFits(pTable, rows) ? 0 : -1;
}

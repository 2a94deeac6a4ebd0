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

/* The re-lay follows table order, not the flash's: a moved partition may
 * land on one that is not rewritten (the boot loader, the directory), whose
 * blocks the write would then erase with no backup restored. */
bool Overlapping(const PATCHINFO *t, int rows)
{
	for (int i = 0; i < rows && t[i].part; ++i) {
		if (!t[i].fneedupdate || t[i].size == 0)
			continue;
		uint64_t a = t[i].start, a_end = a + t[i].size;
		for (int j = 0; j < rows && t[j].part; ++j) {
			uint64_t b = t[j].start, b_end = b + t[j].size;
			if (j == i || t[j].size == 0 || a >= b_end || b >= a_end)
				continue;
			syslog(LOG_ERR,
			       "%s(%d): new layout refused: [%s] at 0x%08X size 0x%X overlaps [%s] "
			       "at 0x%08X size 0x%X",
			       "ErrUPDTAdjustPartitionSize", __LINE__, t[i].part, t[i].start,
			       t[i].size, t[j].part, t[j].start, t[j].size);
			return true;
		}
	}
	return false;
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
	return Overlapping(pTable, rows) ? -1 : 0;
}

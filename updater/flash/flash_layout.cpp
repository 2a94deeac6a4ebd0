/* The layout about to be written: every partition to write must be a whole
 * number of erase blocks inside the flash and clear of every other
 * partition, or its erase would reach data that no backup restores. */
#include "flash_internal.h"

#include <syslog.h>

namespace updt::flash
{

constinit FlashBounds g_flash = {0, 0};

bool LayoutFits(const PATCHINFO *t, int rows)
{
	for (int i = 0; i < rows && t[i].part; ++i) {
		if (!t[i].fneedupdate)
			continue;
		uint64_t a = t[i].start, a_end = a + t[i].size;
		if (t[i].size == 0 || a % gEraseBlockSize != 0 ||
		    t[i].size % gEraseBlockSize != 0 || a < g_flash.start || a_end > g_flash.end) {
			syslog(LOG_ERR,
			       "%s(%d): new layout refused: [%s] at 0x%08X size 0x%X is not whole "
			       "erase blocks inside the flash (0x%llX to 0x%llX)",
			       __func__, __LINE__, t[i].part, t[i].start, t[i].size,
			       static_cast<unsigned long long>(g_flash.start),
			       static_cast<unsigned long long>(g_flash.end));
			return false;
		}
		for (int j = 0; j < rows && t[j].part; ++j) {
			uint64_t b = t[j].start, b_end = b + t[j].size;
			if (j == i || t[j].size == 0 || a >= b_end || b >= a_end)
				continue;
			syslog(LOG_ERR,
			       "%s(%d): new layout refused: [%s] at 0x%08X size 0x%X overlaps [%s] "
			       "at 0x%08X size 0x%X",
			       __func__, __LINE__, t[i].part, t[i].start, t[i].size, t[j].part,
			       t[j].start, t[j].size);
			return false;
		}
	}
	return true;
}

} // namespace updt::flash

/* Whether a tree no longer matches its text file. */
#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"

int QELOBDbIsNeedToRebuild(PQELOBDB pDb, time_t tModified) noexcept
{
	uint32_t stored = 0;
	if (qelo::BDBIValueGet(pDb, QELOBDB_KEY_SYNC_TIME, std::strlen(QELOBDB_KEY_SYNC_TIME),
	                       &stored) != 0)
		return -1;
	return stored != static_cast<uint32_t>(tModified) ? 1 : 0;
}

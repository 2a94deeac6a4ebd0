#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"

int QELOBDbConfSyncTimeGet(PQELOBDB pDb, void **ppData) noexcept
{
	return qelo::BDBIValueGetBlock(pDb, QELOBDB_KEY_SYNC_TIME,
	                               std::strlen(QELOBDB_KEY_SYNC_TIME), ppData);
}

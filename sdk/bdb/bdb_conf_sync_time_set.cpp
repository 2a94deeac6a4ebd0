/* Stamping a tree with the modification time of its text file. */
#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"

int QELOBDbConfSyncTimeSet(PQELOBDB pDb, time_t tSync) noexcept
{
	/* The stored stamp is the low 32 bits of the time. */
	return qelo::BDBIValueSet(pDb, QELOBDB_KEY_SYNC_TIME, std::strlen(QELOBDB_KEY_SYNC_TIME),
	                          static_cast<uint32_t>(tSync));
}

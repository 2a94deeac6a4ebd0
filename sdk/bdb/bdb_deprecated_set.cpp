/* Marking a tree file as superseded, or as fresh. */
#include "qelo/bdb.h"

#include "bdb_internal.h"

int QELOBDbDeprecatedSet(PQELOBDB pDb, int fDeprecated) noexcept
{
	/* The key is stored with its terminating zero byte. */
	return qelo::BDBIValueSet(pDb, QELOBDB_KEY_DEPRECATED, sizeof QELOBDB_KEY_DEPRECATED,
	                          static_cast<uint32_t>(fDeprecated));
}

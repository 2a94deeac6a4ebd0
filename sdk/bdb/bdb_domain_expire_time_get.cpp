/* Reading the time the domain entries were loaded. */
#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"

int QELOBDbDomainExpireTimeGet(PQELOBDB pDb, void **ppData) noexcept
{
	return qelo::BDBIValueGetBlock(pDb, QELOBDB_KEY_EXPIRE_TIME,
	                               std::strlen(QELOBDB_KEY_EXPIRE_TIME), ppData);
}

/* Stamping the time the domain entries were loaded. */
#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"

int QELOBDbDomainExpireTimeSet(PQELOBDB pDb) noexcept
{
	time_t now = time(nullptr);
	return qelo::BDBIValueSet(pDb, QELOBDB_KEY_EXPIRE_TIME,
	                          std::strlen(QELOBDB_KEY_EXPIRE_TIME), static_cast<uint32_t>(now));
}

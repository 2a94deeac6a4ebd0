/* Reading a tree's superseded mark. */
#include "qelo/bdb.h"

#include "bdb_internal.h"

int QELOBDbDeprecatedGet(PQELOBDB pDb) noexcept
{
	uint32_t mark = 0;
	if (qelo::BDBIValueGet(pDb, QELOBDB_KEY_DEPRECATED, sizeof QELOBDB_KEY_DEPRECATED, &mark) !=
	    0)
		return -1;
	return static_cast<int>(mark);
}

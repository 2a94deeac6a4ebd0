/* Opening the live user store, checked. */
#include "qelo/user.h"

PQELOUSERDB QELOUserDBOpen(void) noexcept
{
	PQELOUSERDB db = nullptr;
	int rc = QELOUserDBOpenFile(&db, QELO_USER_DB_PREFIX);
	if (rc == 0)
		(void) QELOUserDBCheckAndRebuild(&db);
	return db;
}

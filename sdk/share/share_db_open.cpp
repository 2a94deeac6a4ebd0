/* Opening the live share store, checked. */
#include "qelo/share.h"

PQELOSHAREDB QELOShareDBOpen(void) noexcept
{
	PQELOSHAREDB db = nullptr;
	if (QELOShareDBOpenFile(&db, QELO_SHARE_DB_FILE) == 0)
		(void) QELOShareDBCheckAndRebuild(&db);
	return db;
}

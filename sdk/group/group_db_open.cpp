/* Opening the live group store, checked. */
#include "qelo/group.h"

PQELOGROUPDB QELOGroupDBOpen(void) noexcept
{
	PQELOGROUPDB db = nullptr;
	if (QELOGroupDBOpenFile(&db, QELO_GROUP_DB_PREFIX) == 0)
		(void) QELOGroupDBCheckAndRebuild(&db);
	return db;
}

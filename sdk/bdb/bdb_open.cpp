/* Opening a btree file readable by all and writable by its owner. */
#include "qelo/bdb.h"

PQELOBDB QELOBDbOpen(const char *szPath, int fOpenFlags, int fDup) noexcept
{
	return QELOBDbOpenMode(szPath, fOpenFlags, fDup, 0644);
}

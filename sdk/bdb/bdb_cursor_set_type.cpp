/* Choosing the step of the next cursor read. */
#include "qelo/bdb.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "bdb_cursor_set_type";
} // namespace

int QELOBDbCursorSetType(PQELOBDB pDb, int iType) noexcept
{
	if (!pDb || iType < BDB_CURSOR_SET || iType > BDB_CURSOR_PREV)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	pDb->iCursorType = iType;
	return 0;
}

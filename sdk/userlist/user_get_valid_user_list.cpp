/* Cleaning a user list against the live user store. */
#include "qelo/userlist.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "user_get_valid_user_list";
} // namespace

int QELOUserGetValidUserList(const char *const *ppszNames, char **pszBuf, uint32_t *pcbBuf) noexcept
{
	if (!ppszNames)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	PQELOUSERDB db = QELOUserDBOpen();
	if (!db)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	int rc = UserGetValidUserListWorker(ppszNames, pszBuf, pcbBuf, nullptr, db);
	QELOUserDBClose(db);
	return rc;
}

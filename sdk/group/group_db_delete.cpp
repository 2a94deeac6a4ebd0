#include "qelo/group.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "group_internal.h"

namespace
{
constexpr char kSrc[] = "group_db_delete";
} // namespace

int QELOGroupDBDelete(PQELOGROUPDB pDb, const char *szKey, int cbKey) noexcept
{
	if (!pDb || !szKey || cbKey < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::string key(szKey, ::strnlen(szKey, static_cast<size_t>(cbKey)));
	if (key.find('\\') != std::string::npos)
		return -1;
	int gid = 0;
	if (qelo::GROUPIStoredGid(pDb, key.c_str(), &gid) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_GROUP) : -1;
	if (gid <= 65535)
		return SLIB_FAIL(ERR_GROUP_NOT_DELETABLE);
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheBeginChange(qelo::kGroupCache, r.ref) != 0)
		return -1;
	return qelo::GROUPIRemoveRecords(pDb, key, gid);
}

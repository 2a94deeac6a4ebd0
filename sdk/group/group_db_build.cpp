/* Filling the group store from the group files. */
#include "qelo/group.h"

#include "slibi/fail.h"
#include "group_internal.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_build";
} // namespace

int QELOGroupDBBuild(PQELOGROUPDB pDb) noexcept
{
	if (!pDb || !pDb->pGRPName || !pDb->pGRPGID || !pDb->pGRPDesc)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	PQELOBDB trees[] = {pDb->pGRPName, pDb->pGRPGID, pDb->pGRPDesc};
	if (qelo::GROUPIBuildTrees(trees) != 0)
		return -1;
	return GroupDbConfSyncTimeSet(pDb, nullptr, nullptr);
}

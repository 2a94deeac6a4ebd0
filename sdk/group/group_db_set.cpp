/* Creating or replacing one group in the store. */
#include "qelo/group.h"

#include "group_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <strings.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_set";
/* The ids of the system's own groups; those above, up to 65535, are
 * regular groups of older systems that only a move may rename. */
constexpr int kSystemGidMax = 1024;

/* The new line, made before anything in the store changes. */
int PackLine(PQELOGROUP group, std::string *line)
{
	struct group grp {
	};
	if (QELOGroupToUnixGroup(group, &grp) != 0)
		return -1;
	char *buf = nullptr;
	uint32_t cb = 0;
	int n = QELOGroupDBPackFromUnix(&grp, &buf, &cb);
	if (n > 0)
		line->assign(buf, static_cast<size_t>(n - 1));
	std::free(buf);
	return n > 0 ? 0 : -1;
}

} // namespace

int qelo::GroupDBSetInternal(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey,
                             PQELOGROUP pGroup, int fFlags) noexcept
{
	if (!pDb || !pGroup)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!QELOGroupIsValidName(pGroup->szName))
		return SLIB_FAIL(ERR_GROUP_RECORD);
	char key[qelo::kGroupKeySize];
	if (qelo::GROUPIUpperKey(pGroup->szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s.", pGroup->szName);
		return -1;
	}
	std::string line;
	if (PackLine(pGroup, &line) != 0)
		return -1;

	bool keep_id = false, has_desc = false, move_regular = false;
	std::string old_key, old_desc;
	int old_gid = 0;
	if (szOldKey) {
		old_key.assign(szOldKey, ::strnlen(szOldKey, cbOldKey < 0 ? 0 : cbOldKey));
		if (qelo::GROUPIStoredGid(pDb, old_key.c_str(), &old_gid) != 0)
			return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_GROUP) : -1;
		if (qelo::CacheTextGet(pDb->pGRPDesc, old_key.c_str(), &old_desc) == 0)
			has_desc = true;
		else if (SLIBErrGet() != ERR_NOT_FOUND)
			return -1;
		/* A system group keeps its name and id record; "users" is not
		 * stored again at all. A move takes a regular group of an older
		 * system to its new name with its id record. */
		move_regular = (fFlags & kGroupSetMoveRegular) && old_key != key &&
		               old_gid > kSystemGidMax && old_gid <= 65535;
		if (old_gid <= 65535 && !move_regular) {
			if (old_key != key || (strcasecmp(old_key.c_str(), "users") == 0 &&
			                       !(fFlags & kGroupSetUsersMembers)))
				return SLIB_FAIL(ERR_GROUP_NOT_DELETABLE);
			keep_id = true;
		}
		/* A rename onto another stored group would merge the two. */
		if (old_key != key &&
		    QELOGroupDBCheckExists(pDb, key, static_cast<int>(std::strlen(key)), nullptr,
		                           0))
			return SLIB_FAIL(ERR_GROUP_EXISTS);
	}
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheBeginChange(qelo::kGroupCache, r.ref) != 0)
		return -1;
	if (move_regular && qelo::GROUPIRemoveRecords(pDb, old_key, old_gid) != 0)
		return -1;
	if (szOldKey && !keep_id && !move_regular &&
	    QELOGroupDBDelete(pDb, old_key.c_str(), static_cast<int>(old_key.size())) != 0)
		return -1;
	if (has_desc) {
		size_t colon = old_desc.find(':');
		std::string desc = std::string(pGroup->szName) +
		                   (colon == std::string::npos ? ":" : old_desc.substr(colon));
		if (qelo::CacheTextSet(pDb->pGRPDesc, key, desc) != 0)
			return -1;
	}
	if (qelo::CacheTextSet(pDb->pGRPName, key, line) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pGRPName failed, str=%s. qeloerr=0x%04X", key,
		         SLIBErrGet());
		return -1;
	}
	char id_key[32];
	std::snprintf(id_key, sizeof id_key, "%06d", pGroup->gid);
	if (!keep_id && qelo::CacheTextSet(pDb->pGRPGID, id_key, key) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pGRPGID failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	qelo::CacheRemovedSet(&pDb->pRemoved, key, false);
	return 0;
}

int QELOGroupDBSet(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey, PQELOGROUP pGroup) noexcept
{
	return qelo::GroupDBSetInternal(pDb, szOldKey, cbOldKey, pGroup, 0);
}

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

/* The group a change names by its old key, as stored, and what the change
 * may do with its records. */
struct OldGroup {
	std::string key, desc;
	int gid = 0;
	bool has_desc = false;
	/* A system group keeps its name and id record. */
	bool keep_id = false;
	/* A regular group of an older system taken to its new name with its id
	 * record. */
	bool move_regular = false;
};

int ReadOld(PQELOGROUPDB db, const char *old_key, int cb_old_key, OldGroup *old)
{
	old->key.assign(old_key, ::strnlen(old_key, cb_old_key < 0 ? 0 : cb_old_key));
	if (qelo::GROUPIStoredGid(db, old->key.c_str(), &old->gid) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_GROUP) : -1;
	if (qelo::CacheTextGet(db->pGRPDesc, old->key.c_str(), &old->desc) == 0)
		old->has_desc = true;
	else if (SLIBErrGet() != ERR_NOT_FOUND)
		return -1;
	return 0;
}

/* A system group keeps its name and id record; "users" is not stored again
 * at all. A move takes a regular group of an older system to its new name
 * with its id record. */
int Decide(PQELOGROUPDB db, const char *key, int flags, OldGroup *old)
{
	old->move_regular = (flags & qelo::kGroupSetMoveRegular) && old->key != key &&
	                    old->gid > kSystemGidMax && old->gid <= 65535;
	if (old->gid <= 65535 && !old->move_regular) {
		if (old->key != key || (strcasecmp(old->key.c_str(), "users") == 0 &&
		                        !(flags & qelo::kGroupSetUsersMembers)))
			return SLIB_FAIL(ERR_GROUP_NOT_DELETABLE);
		old->keep_id = true;
	}
	/* A rename onto another stored group would merge the two. */
	if (old->key != key &&
	    QELOGroupDBCheckExists(db, key, static_cast<int>(std::strlen(key)), nullptr, 0))
		return SLIB_FAIL(ERR_GROUP_EXISTS);
	return 0;
}

/* The old group's records that the new ones do not overwrite. The caller
 * has begun the change. */
int RemoveOld(PQELOGROUPDB db, const OldGroup &old)
{
	if (old.move_regular)
		return qelo::GROUPIRemoveRecords(db, old.key, old.gid);
	if (old.keep_id)
		return 0;
	return QELOGroupDBDelete(db, old.key.c_str(), static_cast<int>(old.key.size()));
}

/* The group's description (the old one's, under the new name), name and id
 * records. */
int WriteRecords(PQELOGROUPDB db, const char *key, PQELOGROUP group, const std::string &line,
                 const OldGroup &old)
{
	if (old.has_desc) {
		size_t colon = old.desc.find(':');
		std::string desc = std::string(group->szName) +
		                   (colon == std::string::npos ? ":" : old.desc.substr(colon));
		if (qelo::CacheTextSet(db->pGRPDesc, key, desc) != 0)
			return -1;
	}
	if (qelo::CacheTextSet(db->pGRPName, key, line) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pGRPName failed, str=%s. qeloerr=0x%04X", key,
		         SLIBErrGet());
		return -1;
	}
	char id_key[32];
	std::snprintf(id_key, sizeof id_key, "%06d", group->gid);
	if (!old.keep_id && qelo::CacheTextSet(db->pGRPGID, id_key, key) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pGRPGID failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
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
	OldGroup old;
	if (szOldKey &&
	    (ReadOld(pDb, szOldKey, cbOldKey, &old) != 0 || Decide(pDb, key, fFlags, &old) != 0))
		return -1;
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheBeginChange(qelo::kGroupCache, r.ref) != 0)
		return -1;
	if (szOldKey && RemoveOld(pDb, old) != 0)
		return -1;
	if (WriteRecords(pDb, key, pGroup, line, old) != 0)
		return -1;
	qelo::CacheRemovedSet(&pDb->pRemoved, key, false);
	return 0;
}

int QELOGroupDBSet(PQELOGROUPDB pDb, const char *szOldKey, int cbOldKey, PQELOGROUP pGroup) noexcept
{
	return qelo::GroupDBSetInternal(pDb, szOldKey, cbOldKey, pGroup, 0);
}

/* Renamed users keep their group memberships. */
#include "qelo/user.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "slibi/fail.h"
#include "qelo/group.h"
#include "qelo/netbkp.h"
#include "internal/holder.h"
#include "group/group_renames.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_modify_group";

/* A group whose members the renames changed: its key and new record. */
struct Changed {
	std::string key;
	std::string name;
	int gid;
	std::vector<std::string> members;
};

/* 1 when a member of the group was renamed (filling *out), 0, or -1. In
 * "smmsp", the network-backup accounts are left to the step that follows
 * them, which removes one that is renamed to another name. */
int RenameMembers(const QELOGROUP &group, const SLIBSZHASH *map, Changed *out)
{
	const bool smmsp = std::strcmp(group.szName, QELO_GROUP_SMMSP) == 0;
	bool changed = false;
	for (char **m = group.ppszMember; m && *m; m++) {
		if (!**m)
			continue;
		char key[qelo::kUserKeySize];
		if (qelo::USERIUpperKey(*m, key) < 0) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s", *m);
			return -1;
		}
		const char *renamed = SzSLIBSzHashGetValue(map, key);
		if (renamed && smmsp && QELONetBkpIsReservedUser(*m) == 1)
			renamed = nullptr;
		changed = changed || renamed;
		out->members.emplace_back(renamed ? renamed : *m);
	}
	return changed ? 1 : 0;
}

int Store(PQELOGROUPDB db, const Changed &c)
{
	std::vector<const char *> members;
	for (const std::string &m : c.members)
		members.push_back(m.c_str());
	members.push_back(nullptr);
	qelo::GroupHolder record;
	if (QELOGroupAlloc2(&record.p, c.name.c_str(), c.gid, members.data()) != 0 ||
	    qelo::GroupDBSetInternal(db, c.key.c_str(), static_cast<int>(c.key.size()), record.p,
	                             qelo::kGroupSetUsersMembers) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBSet %s failed. qeloerr=0x%04X", c.name.c_str(),
		         SLIBErrGet());
		return -1;
	}
	return 0;
}

/* Walks every group of both kinds; the changed ones are stored after the
 * walk, so that no store moves the cursor under it. */
int Collect(PQELOGROUPDB db, const SLIBSZHASH *map, std::vector<Changed> *changed)
{
	qelo::HashHolder seen(SLIBSzHashAlloc(512));
	if (!seen.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	/* From the first group, wherever a build left the cursor. */
	if (QELOBDbCursorSetType(db->pGRPName, BDB_CURSOR_FIRST) != 0)
		return -1;
	qelo::GroupHolder group;
	while (QELOGroupDBGetByCursor(db, &group.p, QELO_GROUP_TYPE_LOCAL | QELO_GROUP_TYPE_DOMAIN,
	                              1) == 0) {
		char key[qelo::kUserKeySize];
		if (qelo::USERIUpperKey(group.p->szName, key) < 0) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper [%s] failed", group.p->szName);
			return -1;
		}
		/* Every list that names a renamed user follows it, "users" and
		 * "smmsp" too: a list still naming the old name would hand its
		 * rights to whoever holds that name next. */
		if (SzSLIBSzHashGetValue(seen.p, key))
			continue;
		if (SLIBSzHashSetValue(&seen.p, key, "1") < 0) {
			QELO_LOG(LOG_ERR, "HashSetValue failed.");
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		Changed c{key, group.p->szName, group.p->gid, {}};
		int rc = RenameMembers(*group.p, map, &c);
		if (rc < 0)
			return -1;
		if (rc == 1)
			changed->push_back(std::move(c));
	}
	if (SLIBErrGet() != ERR_END_OF_DATA) {
		QELO_LOG(LOG_ERR, "QELOGroupDBGetByCursor() error. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace

int QELOUserModifyGroup(const SLIBSZHASH *pMap) noexcept
{
	if (!pMap)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::GroupDbHolder db;
	db.p = QELOGroupDBOpen();
	if (!db.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	std::vector<Changed> changed;
	if (Collect(db.p, pMap, &changed) != 0)
		return -1;
	for (const Changed &c : changed) {
		if (Store(db.p, c) != 0)
			return -1;
	}
	if (changed.empty())
		return 0;
	/* The store is closed right after its dump. */
	qelo::CacheSealByClosing(qelo::GroupCacheRef(db.p).ref);
	if (QELOGroupDBDump(db.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

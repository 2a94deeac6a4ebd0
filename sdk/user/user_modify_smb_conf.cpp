/* Renamed users keep their place in the shares' user lists. */
#include "qelo/user.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/internal/fail.h"
#include "qelo/share.h"
#include "qelo/userlist.h"
#include "sdk/internal/holder.h"
#include "sdk/internal/log.h"

namespace
{
constexpr char kSrc[] = "user_modify_smb_conf";

/* A share whose lists the renames changed, described for QELOShareDBSet. */
struct Changed {
	std::string name, comment, path, lists[3];
	int type, browseable, ftp_disable;
};

/* The list renamed into *out; 1 changed, 0 not, -1. */
int RenameList(const char *list, const SLIBSZHASH *map, std::string *out)
{
	char *result = nullptr;
	uint32_t cb = 0;
	int rc = QELOUserModifyListConfig(list, &result, &cb, map);
	if (rc < 0)
		return -1;
	*out = result;
	if (rc == 1)
		std::free(result);
	return rc;
}

/* 1 when a list of the share changed (filling *out), 0, or -1. */
int RenameShare(const QELOSHARE &share, const SLIBSZHASH *map, Changed *out)
{
	const char *lists[3] = {share.szInvalidUsers, share.szWriteList, share.szReadList};
	bool changed = false;
	for (int i = 0; i < 3; i++) {
		int rc = RenameList(lists[i] ? lists[i] : "", map, &out->lists[i]);
		if (rc < 0)
			return -1;
		changed = changed || rc == 1;
	}
	if (!changed)
		return 0;
	out->name = share.szName;
	out->comment = share.szComment ? share.szComment : "";
	out->path = share.szPath;
	out->type = share.fType;
	out->browseable = share.bBrowseable;
	out->ftp_disable = share.fFtpDisable;
	return 1;
}

int Store(PQELOSHAREDB db, const Changed &c)
{
	QELOSHARE desc{};
	desc.szName = const_cast<char *>(c.name.c_str());
	desc.szComment = const_cast<char *>(c.comment.c_str());
	desc.szPath = const_cast<char *>(c.path.c_str());
	desc.szInvalidUsers = const_cast<char *>(c.lists[0].c_str());
	desc.szWriteList = const_cast<char *>(c.lists[1].c_str());
	desc.szReadList = const_cast<char *>(c.lists[2].c_str());
	desc.fType = c.type;
	desc.bBrowseable = c.browseable;
	desc.fFtpDisable = c.ftp_disable;
	if (QELOShareDBSet(db, desc.szName, &desc) == 0)
		return 0;
	QELO_LOG(LOG_ERR, "QELOShareDBSet %s failed. qeloerr=0x%04X", desc.szName, SLIBErrGet());
	return -1;
}

/* Walks every share; the changed ones are stored after the walk, so that
 * no store moves the cursor under it. The number of shares walked, or -1. */
int Collect(PQELOSHAREDB db, const SLIBSZHASH *map, std::vector<Changed> *changed)
{
	qelo::HashHolder seen(SLIBSzHashAlloc(512));
	if (!seen.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	/* From the first share, wherever a build left the cursor. */
	if (QELOBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST) != 0)
		return -1;
	int walked = 0;
	qelo::ShareHolder share;
	while (QELOShareDBCursorGet(db, &share.p) == 0) {
		walked++;
		if (SzSLIBSzHashGetValue(seen.p, share.p->szName))
			continue;
		if (SLIBSzHashSetValue(&seen.p, share.p->szName, "1") < 0) {
			QELO_LOG(LOG_ERR, "HashSetValue failed.");
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		Changed c{};
		int rc = RenameShare(*share.p, map, &c);
		if (rc < 0)
			return -1;
		if (rc == 1)
			changed->push_back(std::move(c));
	}
	if (SLIBErrGet() != ERR_END_OF_DATA) {
		QELO_LOG(LOG_ERR, "QELOShareDBCursorGet() error. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return walked;
}

} // namespace

int QELOUserModifySmbConf(const SLIBSZHASH *pMap) noexcept
{
	if (!pMap)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ShareDbHolder db;
	db.p = QELOShareDBOpen();
	if (!db.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	std::vector<Changed> changed;
	int walked = Collect(db.p, pMap, &changed);
	if (walked < 0)
		return -1;
	for (const Changed &c : changed) {
		if (Store(db.p, c) != 0)
			return -1;
	}
	/* The settings file is written anew whether or not a list changed. */
	if (walked > 0 && QELOShareDBDump(db.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOShareDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

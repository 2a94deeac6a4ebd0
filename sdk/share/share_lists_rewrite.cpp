/* The user lists of every share rewritten, for the renames of users and
 * groups. */
#include "share_internal.h"

#include <utility>
#include <vector>

#include "slibi/fail.h"
#include "qelo/bdb.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "share_lists_rewrite";

/* A share whose lists changed, described for QELOShareDBSet. */
struct Changed {
	std::string name, comment, path, lists[3];
	int type, browseable, ftp_disable;
};

/* 1 when a list of the share changed (filling *out), 0, or -1. */
int RewriteShare(const QELOSHARE &share, const qelo::ShareListRewrite &rewrite, Changed *out)
{
	const char *lists[3] = {share.szInvalidUsers, share.szWriteList, share.szReadList};
	bool changed = false;
	for (int i = 0; i < 3; i++) {
		const char *list = lists[i] ? lists[i] : "";
		int rc = rewrite(list, &out->lists[i]);
		if (rc < 0)
			return -1;
		if (rc == 0)
			out->lists[i] = list;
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

/* Walks every share, once each, collecting the changed ones. The number of
 * shares walked, or -1. */
int Collect(PQELOSHAREDB db, const qelo::ShareListRewrite &rewrite, std::vector<Changed> *changed)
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
		int rc = RewriteShare(*share.p, rewrite, &c);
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

namespace qelo
{

int ShareListsRewrite(PQELOSHAREDB db, const ShareListRewrite &rewrite) noexcept
{
	std::vector<Changed> changed;
	int walked = Collect(db, rewrite, &changed);
	if (walked < 0)
		return -1;
	for (const Changed &c : changed) {
		if (Store(db, c) != 0)
			return -1;
	}
	if (walked == 0)
		return 0;
	/* The settings file is written anew whether or not a list changed; the
	 * callers close the store right after. */
	CacheSealByClosing(ShareCacheRef(db).ref);
	if (QELOShareDBDump(db) != 0) {
		QELO_LOG(LOG_ERR, "QELOShareDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace qelo

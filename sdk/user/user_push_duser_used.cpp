/* Domain users named in the shares' write lists. */
#include "qelo/user.h"

#include <cstring>
#include <sys/file.h>

#include "slibi/fail.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "internal/log.h"
#include "slib/str.h"

namespace
{
constexpr char kSrc[] = "user_push_duser_used";

struct Walk {
	PSLIBSZLIST *out;
	qelo::HashHolder seen{SLIBSzHashAlloc(512)};
	qelo::ListHolder items{PslSLIBSzListAlloc(512)};
	qelo::ListHolder members{PslSLIBSzListAlloc(512)};
	int count = 0;
};

/* Only domain users count, each once. 0 / -1. */
int Offer(Walk *w, const char *name)
{
	if (!std::strchr(name, '\\') || SzSLIBSzHashGetValue(w->seen.p, name))
		return 0;
	if (SLIBSzHashSetValue(&w->seen.p, name, "1") < 0) {
		QELO_LOG(LOG_ERR, "HashSetValue %s fail", name);
		return -1;
	}
	if (SLIBSzListPush(w->out, name) < 0) {
		QELO_LOG(LOG_ERR, "ListPush %s fail", name);
		return -1;
	}
	w->count++;
	return 0;
}

/* Offers the users of one write list. 1 when a group naming every domain
 * user was offered (nothing more can be added), 0, or -1. */
int OfferList(Walk *w, const char *list)
{
	SLIBSzListRemoveAll(w->items.p);
	if (SLIBStrSep(list, ",", &w->items.p) < 0) {
		QELO_LOG(LOG_ERR, "SLIBStrSep failed");
		return -1;
	}
	for (int i = 0; const char *item = SzSLIBSzListGet(w->items.p, i); i++) {
		if (item[0] != '@') {
			if (Offer(w, item) != 0)
				return -1;
			continue;
		}
		bool all = std::strstr(item + 1, "\\domain users") != nullptr;
		SLIBSzListRemoveAll(w->members.p);
		if ((all ? QELOUserEnum(&w->members.p, QELO_USER_ENUM_DOMAIN)
		         : QELOGroupListMember(item + 1, &w->members.p)) < 0)
			return -1;
		for (int j = 0; const char *name = SzSLIBSzListGet(w->members.p, j); j++) {
			if (Offer(w, name) != 0)
				return -1;
		}
		if (all)
			return 1;
	}
	return 0;
}

int WalkShares(PQELOSHAREDB db, Walk *w)
{
	PQELOSHARE share = nullptr;
	int rc = 0;
	while (rc == 0 && QELOShareDBCursorGet(db, &share) == 0)
		rc = OfferList(w, share->szWriteList ? share->szWriteList : "");
	if (rc == 0 && SLIBErrGet() != ERR_END_OF_DATA) {
		QELO_LOG(LOG_ERR, "QELOShareDBCursorGet() error. qeloerr=0x%04X", SLIBErrGet());
		rc = -1;
	}
	QELOShareFree(share);
	return rc < 0 ? -1 : w->count;
}

} // namespace

int QELOUserPushDUserUsed(PSLIBSZLIST *ppList) noexcept
{
	if (!ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	Walk w{ppList};
	if (!w.seen.p || !w.items.p || !w.members.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	/* The share store is read under lock_smb, as every reader of it is. */
	qelo::LockHold hold;
	if (hold.Take(lock_smb | LOCK_SH | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = -1;
	if (PQELOSHAREDB db = QELOShareDBOpen()) {
		rc = WalkShares(db, &w);
		QELOShareDBClose(db);
	} else {
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
	}
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

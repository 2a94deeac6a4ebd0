/* Creating, updating and renaming a group; a rename is carried into the
 * share definitions. */
#include "qelo/group.h"

#include "group_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#include <sys/file.h>

#include "slibi/fail.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "share/share_renames.h"
#include "internal/log.h"
#include "renames/pending_renames.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "group_set";

/* Rewrites the entry "@old" of a share's user list to "@new". 1: *pszOut is
 * a new heap string the caller frees; 0: *pszOut is szList itself; -1. The
 * trailing ',' added for the search makes only a whole entry match, the
 * leading '@' only a group entry; only the first one changes. */
int ReplaceGrpInString(const char *szList, char **pszOut, const char *szOld, const char *szNew)
{
	if (!szList || !pszOut || *pszOut || !szOld || !szNew)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::string list = std::string(szList) + ",";
	std::string old_text = "@" + std::string(szOld) + ",";
	size_t at = *szList ? list.find(old_text) : std::string::npos;
	if (at == std::string::npos) {
		*pszOut = const_cast<char *>(szList);
		return 0;
	}
	list.replace(at, old_text.size(), "@" + std::string(szNew) + ",");
	list.pop_back();
	char *out = strdup(list.c_str());
	if (!out)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	*pszOut = out;
	return 1;
}

/* Carries a group rename into the user lists of every share, then
 * regenerates the share settings file. 0 / -1 (logged). */
int RenameInShares(PQELOSHAREDB db, const char *old_name, const char *new_name)
{
	return qelo::ShareListsRewrite(db, [=](const char *list, std::string *out) {
		char *renamed = nullptr;
		int rc = ReplaceGrpInString(list, &renamed, old_name, new_name);
		if (rc < 0) {
			QELO_LOG(LOG_ERR, "ReplaceGrpInString fail QELOErr=[0x%04X]", SLIBErrGet());
			return -1;
		}
		if (rc == 1) {
			*out = renamed;
			std::free(renamed);
		}
		return rc;
	});
}

/* The share store, opened and checked before the group changes, so that a
 * rebuild reads the shares while they still name a stored group. */
int OpenShares(qelo::ShareDbHolder *shares)
{
	shares->p = QELOShareDBOpen();
	if (!shares->p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return QELOShareDBCheckAndRebuild(&shares->p) < 0 ? -1 : 0;
}

/* Upper-cases a name into key: -1 on failure, ERR_BAD_PARAMETER for an
 * empty result. */
int UpperKey(const char *name, char *key)
{
	int n = qelo::GROUPIUpperKey(name, key);
	if (n < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s.", name);
		return -1;
	}
	return n == 0 ? SLIB_FAIL(ERR_BAD_PARAMETER) : n;
}

/* The caller's group with the names it read before renames were carried
 * now under their new names: members, the group's old name, and its new
 * name when that was the old one. The caller's block is given back as it
 * was when this goes. */
class Renamed
{
public:
	Renamed(const std::vector<qelo::PendingRename> &carried, const char **old_name,
	        PQELOGROUP group)
	    : group_(group), members_(group->ppszMember)
	{
		if (carried.empty())
			return;
		if (*old_name) {
			const bool same = SLIBUnicodeUTF8StrCaseCmp(*old_name, group->szName) == 0;
			*old_name = Map(carried, *old_name, true);
			if (same)
				group->szName = const_cast<char *>(*old_name);
		}
		for (char **m = group->ppszMember; m && *m; m++)
			list_.push_back(const_cast<char *>(Map(carried, *m, false)));
		list_.push_back(nullptr);
		if (group->ppszMember)
			group->ppszMember = list_.data();
	}
	~Renamed()
	{
		group_->ppszMember = members_;
		if (name_)
			group_->szName = name_;
	}
	Renamed(const Renamed &) = delete;
	Renamed &operator=(const Renamed &) = delete;

private:
	const char *Map(const std::vector<qelo::PendingRename> &carried, const char *name,
	                bool is_group)
	{
		const std::string key =
		        qelo::PendingRenameKey((is_group ? "@" : "") + std::string(name));
		for (const qelo::PendingRename &e : carried) {
			if (e.IsGroup() == is_group && qelo::PendingRenameKey(e.old_name) == key) {
				if (is_group && !name_)
					name_ = group_->szName;
				names_.push_back(e.new_name.substr(is_group ? 1 : 0));
				return names_.back().c_str();
			}
		}
		return name;
	}

	PQELOGROUP group_;
	char **members_;
	char *name_ = nullptr;
	std::deque<std::string> names_;
	std::vector<char *> list_;
};

/* A group that asks for an id (-1) gets a free one; *allocated
 * says so, for the store's counter to follow once the group is stored. */
int AllocateGid(PQELOGROUPDB db, PQELOGROUP group, bool *allocated)
{
	if (group->gid != -1)
		return 0;
	int gid = QELOGroupGetFreeGid(db);
	if (gid < 0)
		return SLIBErrGet() == ERR_NO_FREE_GID ? SLIB_FAIL(ERR_BAD_PARAMETER) : -1;
	group->gid = gid;
	*allocated = true;
	return 0;
}

/* The new name is free, or is the old one (a group stored again). */
int CheckName(PQELOGROUPDB db, const char *old_name, PQELOGROUP group)
{
	char key[qelo::kGroupKeySize];
	int cb_key = UpperKey(group->szName, key);
	if (cb_key < 0)
		return -1;
	int exists = QELOGroupDBCheckExists(db, key, cb_key, nullptr, 0);
	bool same = old_name && SLIBUnicodeUTF8StrCaseCmp(old_name, group->szName) == 0;
	if (!same && exists)
		return SLIB_FAIL(ERR_GROUP_EXISTS);
	if (same && !exists)
		return SLIB_FAIL(ERR_NO_SUCH_GROUP);
	return 0;
}

/* The group a change names by its old name: its key, and its name as
 * stored (empty without an old name). */
struct OldGroup {
	char key[qelo::kGroupKeySize];
	int cb_key = 0;
	char stored[qelo::kGroupKeySize] = "";
};

/* Finds the old group; a rename (the stored name changes) opens the share
 * store before the group changes. */
int FindOld(PQELOGROUPDB db, const char *old_name, PQELOGROUP group, OldGroup *old,
            qelo::ShareDbHolder *shares)
{
	old->cb_key = UpperKey(old_name, old->key);
	if (old->cb_key < 0)
		return -1;
	if (!QELOGroupDBCheckExists(db, old->key, old->cb_key, old->stored, sizeof old->stored))
		return SLIB_FAIL(ERR_NO_SUCH_GROUP);
	if (std::strcmp(old->stored, group->szName) != 0 && OpenShares(shares) != 0)
		return -1;
	return 0;
}

/* The group's records, and the id counter moved on to an allocated id. */
int Store(PQELOGROUPDB db, const OldGroup *old, PQELOGROUP group, int move_regular, bool allocated)
{
	if (qelo::GroupDBSetInternal(db, old ? old->key : nullptr, old ? old->cb_key : 0, group,
	                             move_regular ? qelo::kGroupSetMoveRegular : 0) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBSet failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (!allocated)
		return 0;
	if (QELOBDbDelete(db->pGRPGID, qelo::kGroupCurrentGidKey,
	                  sizeof qelo::kGroupCurrentGidKey - 1) != 0)
		return SLIB_FAIL(ERR_DB_DEL_FAILED);
	if (qelo::CacheWordSet(db->pGRPGID, qelo::kGroupCurrentGidKey, group->gid) != 0)
		return SLIB_FAIL(ERR_DB_PUT_FAILED);
	return 0;
}

/* On disk before /etc/group names the new group, so that a rename cut
 * short before the shares is carried by the next change. */
int JournalShareRename(const char *stored_old, PQELOGROUP group)
{
	qelo::PendingRenames renames;
	renames.steps = qelo::kPendingRenameShares;
	renames.phases.push_back(
	        {{std::string("@") + stored_old, std::string("@") + group->szName, group->gid}});
	return qelo::PendingRenamesSave(renames);
}

/* The group files written from the store, which is closed right after its
 * dump. */
int DumpAndClose(qelo::GroupDbHolder *db)
{
	qelo::CacheSealByClosing(qelo::GroupCacheRef(db->p).ref);
	if (QELOGroupDBDump(db->p) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	QELOGroupDBClose(db->p);
	db->p = nullptr;
	return 0;
}

/* The rename carried into the shares, and the journal let go. */
int CarryIntoShares(PQELOSHAREDB shares, const char *stored_old, const char *new_name)
{
	if (RenameInShares(shares, stored_old, new_name) != 0) {
		QELO_LOG(LOG_ERR, "Rename group in smb.conf failed.");
		return -1;
	}
	return qelo::PendingRenamesSave({});
}

/* The group stored and a rename carried into the shares, under the three
 * locks that keep the account files and the shares in step. */
int Set(const char *old_name, PQELOGROUP group, int move_regular)
{
	/* Renames a change left half carried come first, before the group
	 * or share store can be rebuilt without them; the caller may have
	 * read the group before. */
	std::vector<qelo::PendingRename> carried;
	if (qelo::PendingRenamesReplay(&carried) != 0)
		return -1;
	const Renamed renamed(carried, &old_name, group);
	qelo::GroupDbHolder db;
	db.p = QELOGroupDBOpen();
	if (!db.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	bool allocated = false;
	OldGroup old;
	qelo::ShareDbHolder shares;
	if (AllocateGid(db.p, group, &allocated) != 0 || CheckName(db.p, old_name, group) != 0 ||
	    (old_name && FindOld(db.p, old_name, group, &old, &shares) != 0))
		return -1;
	if (Store(db.p, old_name ? &old : nullptr, group, move_regular, allocated) != 0)
		return -1;
	if (shares.p && JournalShareRename(old.stored, group) != 0)
		return -1;
	if (DumpAndClose(&db) != 0)
		return -1;
	if (!shares.p)
		return 0;
	return CarryIntoShares(shares.p, old.stored, group->szName);
}

} // namespace

int qelo::GroupSetInternal(const char *szOldName, PQELOGROUP pGroup, int fMoveRegular) noexcept
{
	if (!pGroup || !pGroup->szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::LockHold hold;
	if (hold.Take(lock_pw | lock_gr | lock_smb | LOCK_EX | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	int rc = Set(szOldName, pGroup, fMoveRegular);
	if (hold.Release() != 0)
		rc = -1;
	return rc;
}

int QELOGroupSet(const char *szOldName, PQELOGROUP pGroup) noexcept
{
	return qelo::GroupSetInternal(szOldName, pGroup, 0);
}

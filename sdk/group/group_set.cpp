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
	if (group->gid == -1) {
		int gid = QELOGroupGetFreeGid(db.p);
		if (gid < 0)
			return SLIBErrGet() == ERR_NO_FREE_GID ? SLIB_FAIL(ERR_BAD_PARAMETER) : -1;
		group->gid = gid;
		allocated = true;
	}
	char key[qelo::kGroupKeySize];
	int cb_key = UpperKey(group->szName, key);
	if (cb_key < 0)
		return -1;
	int exists = QELOGroupDBCheckExists(db.p, key, cb_key, nullptr, 0);
	bool same = old_name && SLIBUnicodeUTF8StrCaseCmp(old_name, group->szName) == 0;
	if (!same && exists)
		return SLIB_FAIL(ERR_GROUP_EXISTS);
	if (same && !exists)
		return SLIB_FAIL(ERR_NO_SUCH_GROUP);

	char old_key[qelo::kGroupKeySize], stored_old[qelo::kGroupKeySize] = "";
	int cb_old = 0;
	qelo::ShareDbHolder shares;
	if (old_name) {
		cb_old = UpperKey(old_name, old_key);
		if (cb_old < 0)
			return -1;
		if (!QELOGroupDBCheckExists(db.p, old_key, cb_old, stored_old, sizeof stored_old))
			return SLIB_FAIL(ERR_NO_SUCH_GROUP);
		if (std::strcmp(stored_old, group->szName) != 0 && OpenShares(&shares) != 0)
			return -1;
	}
	if (qelo::GroupDBSetInternal(db.p, old_name ? old_key : nullptr, cb_old, group,
	                             move_regular ? qelo::kGroupSetMoveRegular : 0) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBSet failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (allocated) {
		if (QELOBDbDelete(db.p->pGRPGID, qelo::kGroupCurrentGidKey,
		                  sizeof qelo::kGroupCurrentGidKey - 1) != 0)
			return SLIB_FAIL(ERR_DB_DEL_FAILED);
		if (qelo::CacheWordSet(db.p->pGRPGID, qelo::kGroupCurrentGidKey, group->gid) != 0)
			return SLIB_FAIL(ERR_DB_PUT_FAILED);
	}
	/* On disk before /etc/group names the new group, so that a rename cut
	 * short before the shares is carried by the next change. */
	qelo::PendingRenames renames;
	if (shares.p) {
		renames.steps = qelo::kPendingRenameShares;
		renames.phases.push_back({{std::string("@") + stored_old,
		                           std::string("@") + group->szName, group->gid}});
		if (qelo::PendingRenamesSave(renames) != 0)
			return -1;
	}
	/* The store is closed right after its dump. */
	qelo::CacheSealByClosing(qelo::GroupCacheRef(db.p).ref);
	if (QELOGroupDBDump(db.p) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	QELOGroupDBClose(db.p);
	db.p = nullptr;
	if (!shares.p)
		return 0;
	if (RenameInShares(shares.p, stored_old, group->szName) != 0) {
		QELO_LOG(LOG_ERR, "Rename group in smb.conf failed.");
		return -1;
	}
	return qelo::PendingRenamesSave({});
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

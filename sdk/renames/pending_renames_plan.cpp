/* Which renames a record holds are to be carried, and in which phases. */
#include "renames/pending_renames.h"

#include <algorithm>
#include <cstdio>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "store/tree_cache.h"
#include "slib/unicode.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "pending_renames_plan";

/* One account's renames joined: its first old name, its last new name. */
struct Account {
	std::string first, last;
	int id;
	bool group;
};

/* The accounts of a record, in the order their first renames come. */
std::vector<Account> Accounts(const PendingRenames &r)
{
	std::vector<Account> out;
	for (const auto &phase : r.phases) {
		for (const PendingRename &e : phase) {
			auto same = [&](const Account &a) {
				return e.id != kPendingNoId && a.id == e.id &&
				       a.group == e.IsGroup() &&
				       PendingRenameKey(a.last) == PendingRenameKey(e.old_name);
			};
			auto it = std::find_if(out.begin(), out.end(), same);
			if (it != out.end())
				it->last = e.new_name;
			else
				out.push_back({e.old_name, e.new_name, e.id, e.IsGroup()});
		}
	}
	return out;
}

/* The id of the account the store holds under a name's key, and its name
 * as stored: 1, 0 when none, -1. */
int Stored(PQELOUSERDB users, PQELOGROUPDB groups, const Account &a, const std::string &name,
           int *id, std::string *spelt)
{
	std::string key = PendingRenameKey(name);
	if (a.group) {
		key.erase(0, 1);
		char stored[kPendingKeySize];
		if (!QELOGroupDBCheckExists(groups, key.c_str(), static_cast<int>(key.size()),
		                            stored, sizeof stored))
			return 0;
		*spelt = std::string("@") + stored;
		return kPendingRenameGroupSteps.stored_gid(groups, key.c_str(), id) == 0 ? 1 : -1;
	}
	UserHolder user;
	if (QELOUserDBGet(users, key.c_str(), &user.p) != 0)
		return SLIBErrGet() == ERR_NO_SUCH_USER || SLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
	*id = user.p->uid;
	*spelt = user.p->szName;
	return 1;
}

/* Whether no user holds the id: 1, 0, -1. */
int UidGone(PQELOUSERDB users, int uid)
{
	char key[16];
	std::snprintf(key, sizeof key, "%06d", uid);
	std::string name;
	if (CacheTextGet(users->pPWDUID, key, &name) == 0)
		return 0;
	return SLIBErrGet() == ERR_NOT_FOUND ? 1 : -1;
}

/* The name the stores give the account's id now ("@" in front for a
 * group): 1, 0 when no account holds the id, -1. */
int NameOfId(PQELOUSERDB users, PQELOGROUPDB groups, const Account &a, std::string *name)
{
	char key[16];
	std::snprintf(key, sizeof key, "%06d", a.id);
	std::string upper;
	if (CacheTextGet(a.group ? groups->pGRPGID : users->pPWDUID, key, &upper) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
	int id = 0;
	int rc = Stored(users, groups, a, (a.group ? "@" : "") + std::string(upper.c_str()), &id,
	                name);
	return rc < 0 ? -1 : rc == 1 && id == a.id;
}

/* 1 when the renames are to be carried, as the account files tell by id:
 * they show the account under its last new name (whoever took its first
 * old name since: what named that name was this account's), or the
 * account is gone since and no account holds its last name (what named it
 * is nobody's, and no account renamed onto its old name may inherit it);
 * 0 when they are to be left out (the batch never reached the files, or an
 * account made since holds the new name, or the record names another
 * account's id); -1. A line of a record without ids is taken as done when
 * the new name is stored. */
int Done(PQELOUSERDB users, PQELOGROUPDB groups, const Account &a, std::string *to)
{
	int id = 0;
	std::string spelt;
	int last = Stored(users, groups, a, a.last, &id, &spelt);
	if (last < 0)
		return -1;
	if (last == 1 && (a.id == kPendingNoId || id == a.id))
		return 1;
	if (a.id == kPendingNoId)
		return 0;
	/* Quiet when the batch never reached the files: the old name still
	 * holds the id. */
	int old_id = 0;
	int first = Stored(users, groups, a, a.first, &old_id, &spelt);
	if (first < 0)
		return -1;
	if (first == 1 && old_id == a.id)
		return 0;
	/* The system's tools renamed the account again since: what named
	 * it follows it to the name its id has now. */
	std::string now;
	const int held = NameOfId(users, groups, a, &now);
	if (held < 0)
		return -1;
	if (held == 1 && PendingRenameKey(now) != PendingRenameKey(a.last)) {
		QELO_LOG(LOG_WARNING, "rename %s -> %s carried to %s, the name its id has now.",
		         a.first.c_str(), a.last.c_str(), now.c_str());
		*to = now;
		return 1;
	}
	if (last == 0 && !a.group) {
		int gone = UidGone(users, a.id);
		if (gone != 0)
			return gone;
	}
	QELO_LOG(LOG_ERR, "rename %s -> %s not carried: %s is another account's.", a.first.c_str(),
	         a.last.c_str(), a.last.c_str());
	return 0;
}

bool Of(const PendingRename &e, const Account &a)
{
	if (e.IsGroup() != a.group)
		return false;
	return a.id != kPendingNoId ? e.id == a.id : e.old_name == a.first && e.new_name == a.last;
}

} // namespace

std::string PendingRenameKey(const std::string &name)
{
	char key[kPendingKeySize];
	int n = SLIBUnicodeUTF8StrUpper(name.c_str(), key, sizeof key);
	return n > 0 && n < kPendingKeySize ? std::string(key) : name;
}

int PendingRenamesFilter(PendingRenames *r) noexcept
{
	const std::vector<Account> all = Accounts(*r);
	UserDbHolder users(QELOUserDBOpen());
	if (!users.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	GroupDbHolder groups;
	if (std::any_of(all.begin(), all.end(), [](const Account &a) { return a.group; })) {
		groups.p = QELOGroupDBOpen();
		if (!groups.p)
			return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	std::vector<const Account *> dropped;
	for (const Account &a : all) {
		std::string to;
		int rc = Done(users.p, groups.p, a, &to);
		if (rc < 0)
			return -1;
		if (rc == 0)
			dropped.push_back(&a);
		if (rc == 0 || to.empty())
			continue;
		for (auto &phase : r->phases) {
			for (PendingRename &e : phase) {
				if (Of(e, a) &&
				    PendingRenameKey(e.new_name) == PendingRenameKey(a.last))
					e.new_name = to;
			}
		}
	}
	for (const Account *a : dropped) {
		for (auto &phase : r->phases)
			std::erase_if(phase, [a](const PendingRename &e) { return Of(e, *a); });
	}
	if (!r->phases.empty() && r->phases.front().empty())
		r->steps = kPendingRenameAll;
	std::erase_if(r->phases, [](const auto &phase) { return phase.empty(); });
	return 0;
}

int PendingRenamesPlan(const std::vector<PendingRename> &made, PQELOUSERDB pUsers,
                       PendingRenames *pPlan) noexcept
{
	/* A rename from the name an earlier one gave continues that account. */
	std::vector<PendingRename> joined;
	std::vector<std::string> now; /* the key each joined account has now */
	for (const PendingRename &m : made) {
		auto it = std::find(now.begin(), now.end(), PendingRenameKey(m.old_name));
		if (it == now.end()) {
			joined.push_back(m);
			now.push_back(PendingRenameKey(m.new_name));
			continue;
		}
		PendingRename &j = joined[static_cast<size_t>(it - now.begin())];
		j.new_name = m.new_name;
		j.id = m.id;
		*it = PendingRenameKey(m.new_name);
	}
	std::erase_if(joined, [](const PendingRename &j) { return j.old_name == j.new_name; });

	/* A phase takes the renames whose new name no other rename left still
	 * takes away; when none is left, a cycle: one account steps aside
	 * through a spare name that nothing holds. */
	PendingRenames out;
	out.steps = kPendingRenameAll;
	while (!joined.empty()) {
		std::vector<PendingRename> phase, rest;
		for (const PendingRename &e : joined) {
			const std::string target = PendingRenameKey(e.new_name);
			bool taken = std::any_of(joined.begin(), joined.end(), [&](const auto &f) {
				return &f != &e && PendingRenameKey(f.old_name) == target;
			});
			(taken ? rest : phase).push_back(e);
		}
		if (phase.empty()) {
			PendingRename &e = rest.front();
			std::string spare;
			if (PendingRenameSpare(pUsers, e.id, &spare) != 0)
				return -1;
			phase.push_back({e.old_name, spare, e.id});
			e.old_name = spare;
		}
		out.phases.push_back(std::move(phase));
		joined = std::move(rest);
	}
	*pPlan = std::move(out);
	return 0;
}

} // namespace qelo

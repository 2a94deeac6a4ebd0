/* Carrying recorded renames into the places that name the accounts. */
#include "renames/pending_renames.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "slibi/fail.h"
#include "qelo/user.h"
#include "internal/err_keep.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "pending_renames_carry";

/* The phase's renames as the list rewriters take them: upper-cased old
 * name -> new name; groups too, or users only. 1 with *map, 0 when there
 * are none, -1. */
int MapOf(const std::vector<PendingRename> &phase, bool with_groups, HashHolder *map)
{
	map->p = SLIBSzHashAlloc(512);
	if (!map->p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	for (const PendingRename &e : phase) {
		if (e.IsGroup() && !with_groups)
			continue;
		if (SLIBSzHashSetValue(&map->p, PendingRenameKey(e.old_name).c_str(),
		                       e.new_name.c_str()) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	return map->p->nKey > 0 ? 1 : 0;
}

int Shares(const std::vector<PendingRename> &phase)
{
	HashHolder map;
	int rc = MapOf(phase, true, &map);
	return rc <= 0 ? rc : QELOUserModifySmbConf(map.p);
}

int Groups(const std::vector<PendingRename> &phase)
{
	HashHolder map;
	int rc = MapOf(phase, false, &map);
	return rc <= 0 ? rc : QELOUserModifyGroup(map.p);
}

int Homes(const std::vector<PendingRename> &phase)
{
	kPendingRenameUserSteps.move_homes(phase);
	return 0;
}

int Ftp(const std::vector<PendingRename> &phase)
{
	return kPendingRenameUserSteps.rename_ftp_chroot(phase);
}

struct Step {
	int bit;
	int (*carry)(const std::vector<PendingRename> &);
	const char *what;
};
constexpr Step kSteps[] = {
        {kPendingRenameShares, Shares, "QELOUserModifySmbConf"},
        {kPendingRenameGroups, Groups, "QELOUserModifyGroup"},
        {kPendingRenameHomes, Homes, "move homes"},
        {kPendingRenameFtp, Ftp, "rename in the FTP chroot list"},
};

/* What killed writers of the record and of the group files left: those
 * writers hold the locks the caller holds now. */
int RemoveLeftovers()
{
	const std::string record_tmp = std::string(QELOI_PASSWD_RENAMES_TMP);
	if (unlink(record_tmp.c_str()) != 0 && errno != ENOENT) {
		QELO_LOG(LOG_ERR, "remove %s failed. errno=%d/%m", record_tmp.c_str(), errno);
		return SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	return kPendingRenameGroupSteps.remove_leftovers();
}

} // namespace

int PendingRenamesCarry(PendingRenames *pRenames) noexcept
{
	PendingRenames &r = *pRenames;
	ErrRecord failure;
	bool failed = false;
	auto fail = [&] {
		if (!failed)
			failure = ErrRecord();
		failed = true;
	};
	while (!failed && !r.phases.empty()) {
		for (const Step &s : kSteps) {
			if (!(r.steps & s.bit))
				continue;
			if (s.carry(r.phases.front()) != 0) {
				QELO_LOG(LOG_ERR, "%s failed. qeloerr=0x%04X", s.what,
				         SLIBErrGet());
				fail();
				continue;
			}
			r.steps &= ~s.bit;
			/* The next phase starts once this one is carried everywhere. */
			if (r.steps == 0) {
				r.phases.erase(r.phases.begin());
				r.steps = kPendingRenameAll;
			}
			if (PendingRenamesSave(r) != 0) {
				fail();
				break;
			}
			if (r.steps == kPendingRenameAll)
				break;
		}
	}
	if (!failed)
		return 0;
	failure.Restore();
	return -1;
}

namespace
{

/* Each account's renames of the record joined: its first old name, its
 * last new name. */
std::vector<PendingRename> Joined(const PendingRenames &r)
{
	std::vector<PendingRename> out;
	for (const auto &phase : r.phases) {
		for (const PendingRename &e : phase) {
			auto it = std::find_if(out.begin(), out.end(), [&](const PendingRename &j) {
				return j.id == e.id && j.IsGroup() == e.IsGroup() &&
				       PendingRenameKey(j.new_name) == PendingRenameKey(e.old_name);
			});
			if (it == out.end())
				out.push_back(e);
			else
				it->new_name = e.new_name;
		}
	}
	return out;
}

} // namespace

int PendingRenamesReplay(std::vector<PendingRename> *pCarried) noexcept
{
	if (RemoveLeftovers() != 0)
		return -1;
	PendingRenames r;
	int rc = PendingRenamesLoad(&r);
	if (rc <= 0)
		return rc;
	/* Before the group store can be built from the two files. */
	for (const auto &phase : r.phases) {
		for (const PendingRename &e : phase) {
			if (e.IsGroup() && e.id != kPendingNoId &&
			    kPendingRenameGroupSteps.desc_follow(e.old_name.substr(1),
			                                         e.new_name.substr(1), e.id) != 0)
				return -1;
		}
	}
	if (PendingRenamesFilter(&r) != 0)
		return -1;
	if (r.phases.empty())
		return PendingRenamesSave(r);
	std::vector<PendingRename> joined = Joined(r);
	if (PendingRenamesCarry(&r) != 0)
		return -1;
	if (pCarried)
		*pCarried = std::move(joined);
	return 0;
}

} // namespace qelo

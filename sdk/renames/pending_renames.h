/* Renames of users and groups still to be carried into the places that
 * name them.
 *
 * A user rename changes the account files first, then the member lists of
 * /etc/group, the user lists of smb.conf, the home folder and the FTP
 * chroot list; a group rename changes /etc/group, then the share lists.
 * Between the two, and after a failure of the second, those places name
 * accounts that no longer exist, and any rebuild of the group or share
 * store would drop such names for good. So the renames are recorded,
 * synced, before the account files change: "/etc/passwd.renames", 0600,
 * one first line with the steps of the first phase still to do (the
 * kPendingRename* bits in decimal), then the phases, separated by a line
 * "-", one line "Old name:New name:id" a rename (a group's names begin with
 * '@', the id is its gid; a user's id is its uid). Within a phase no name is
 * both renamed and given, so carrying a phase twice changes nothing more
 * than carrying it once; a chain of renames in one batch (bob -> carl,
 * alice -> bob) becomes one phase a link, and a cycle goes through a spare
 * name that no account, group, list entry or home folder holds. Each step
 * that succeeds is struck off the record, each phase once all its steps
 * are, and the record goes once none is left.
 * Until then the cleaning of user lists keeps an old name of the record,
 * and the next user or group change carries the record first.
 */
#ifndef SDK_RENAMES_PENDING_RENAMES_H
#define SDK_RENAMES_PENDING_RENAMES_H

#include <string>
#include <vector>

#include "qelo/group.h"
#include "qelo/user.h"
#include "qeloi/writer_files.h"

namespace qelo
{

constexpr char kPendingRenamesPath[] = QELOI_PASSWD_RENAMES;

enum : int {
	kPendingRenameShares = 1, /* smb.conf and the share store */
	kPendingRenameGroups = 2, /* /etc/group and the group store */
	kPendingRenameHomes = 4,  /* the home folders */
	kPendingRenameFtp = 8,    /* the FTP chroot list */
	kPendingRenameAll = 15,
};

/* A line of a record written before ids were recorded. */
constexpr int kPendingNoId = -2;

/* One rename: the old name as the store held it, the new name as written
 * (both with '@' in front for a group), and the account's id. */
struct PendingRename {
	std::string old_name, new_name;
	int id;
	bool IsGroup() const { return !old_name.empty() && old_name[0] == '@'; }
};

struct PendingRenames {
	int steps = 0; /* what is left of the first phase */
	std::vector<std::vector<PendingRename>> phases;
};

/* The phases that carry a batch of user renames, given in the order they
 * were made (each on the store as the ones before it left it): renames of
 * one account are joined (its first old name -> its last new name, its
 * last id), and the joined ones ordered so that no phase gives a name
 * another of its renames takes away; a cycle steps aside through a spare
 * name (PendingRenameSpare, pUsers the store the batch changed). All steps
 * to do. 0 with *pPlan; -1 with the code of PendingRenameSpare. */
int PendingRenamesPlan(const std::vector<PendingRename> &made, PQELOUSERDB pUsers,
                       PendingRenames *pPlan) noexcept;

/* A name for a user to step aside through, "~" and id (then "~id~2",
 * ...), proven free: in pUsers (the store with the batch's changes), in
 * the text of /etc/passwd, /etc/group, smb.conf and the FTP chroot list
 * (any occurrence counts, so list entries of names no account holds are
 * seen too), and as a home folder. 0 with *pSpare; -1 with
 * ERR_OPEN_FAILED (a file unreadable), ERR_NOT_FOUND (no free name among
 * many) or the store's code; logged. */
int PendingRenameSpare(PQELOUSERDB pUsers, int id, std::string *pSpare) noexcept;

/* Writes the record (to a private sibling, synced and renamed into place);
 * one without phases removes it. 0; -1 with ERR_OPEN_FAILED,
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED, ERR_REMOVE_FAILED or ERR_BAD_RECORD
 * (more than any set of renames makes; logged). */
int PendingRenamesSave(const PendingRenames &renames) noexcept;

/* Reads the record: 1 with *pRenames, 0 when there is none. -1 with
 * ERR_OPEN_FAILED (not a private regular file, or unreadable),
 * ERR_BAD_RECORD (malformed, or larger than any set of renames makes) or
 * ERR_OUT_OF_MEMORY; logged. */
int PendingRenamesLoad(PendingRenames *pRenames) noexcept;

/* Whether an old name of the record upper-cases to szUpperKey ("@" and the
 * group's key for a group). The record is read again only when it has been
 * replaced since the last question, so a walk over many lists reads it
 * once. Safe in threads. */
bool PendingRenamesHolds(const char *szUpperKey) noexcept;

/* Carries the record's phases in order, each through the steps it has
 * left (shares, groups, homes, FTP chroot list; all tried), striking off
 * what succeeded; a phase whose steps did not all succeed stops the carry
 * there. The caller holds lock_pw, lock_gr and lock_smb exclusive. 0; -1
 * with the code of the first failing step (logged). */
int PendingRenamesCarry(PendingRenames *pRenames) noexcept;

/* Carries what the record holds, if anything, under the same locks: only
 * the renames the stores show done (the recorded id stored under the last
 * new name, whoever holds the old name now: what named it was that id's),
 * as a dump that never replaced the account files renamed nobody; a line
 * is never carried onto an account of another id. A user gone since is
 * carried to its last name when no account holds that, so that no account
 * renamed onto its old name inherits what named it. A new name held by
 * another id than the recorded one is reported (logged) and its rename
 * left out.
 * First the leftovers of killed writers of the record and of the group
 * files go, and a recorded group rename takes its description along
 * (GROUPIDescFollow). 0 (also without a record), with the renames
 * carried in *pCarried when given (each account's first old name -> last
 * new name; a caller that read names before maps them through these); -1
 * with the failing step's code, the record kept. */
int PendingRenamesReplay(std::vector<PendingRename> *pCarried = nullptr) noexcept;

/* The steps of carrying and checking renames that only the user and the
 * group module know how to take: each hands its own table
 * (sdk/user/user_rename_steps.cpp, sdk/group/group_rename_steps.cpp), so
 * that this journal includes neither. */
struct PendingRenameUserSteps {
	/* The home folders follow their users while user homes are enabled;
	 * failures are logged. */
	void (*move_homes)(const std::vector<PendingRename> &phase) noexcept;
	/* Renamed users keep their place in the FTP chroot list. 0 / -1. */
	int (*rename_ftp_chroot)(const std::vector<PendingRename> &phase) noexcept;
};
struct PendingRenameGroupSteps {
	/* Removes what a killed dump of the group files left; the caller
	 * holds lock_gr. 0 / -1 with ERR_REMOVE_FAILED (logged). */
	int (*remove_leftovers)() noexcept;
	/* Moves a renamed group's description to the name /etc/group gives
	 * the group of id gid (names without '@'). 0 / -1 (logged). */
	int (*desc_follow)(const std::string &old_name, const std::string &new_name,
	                   int gid) noexcept;
	/* The group's id from its stored line (szKey upper-cased). 0 / -1. */
	int (*stored_gid)(PQELOGROUPDB pDb, const char *szKey, int *pGid) noexcept;
};
extern const PendingRenameUserSteps kPendingRenameUserSteps;
extern const PendingRenameGroupSteps kPendingRenameGroupSteps;

/* The key of a name in the stores: upper-cased (the name itself when it
 * cannot be). */
constexpr int kPendingKeySize = 493;
std::string PendingRenameKey(const std::string &name);

/* Leaves out of the record the renames the stores do not show done, as
 * PendingRenamesReplay tells them. 0; -1 with ERR_OPEN_FAILED or the
 * store's code. */
int PendingRenamesFilter(PendingRenames *pRenames) noexcept;

} // namespace qelo

#endif

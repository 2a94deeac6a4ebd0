/* The steps of carrying renames that the group module hands the journal
 * of pending renames. */
#include "group_internal.h"

#include <cerrno>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "renames/pending_renames.h"

namespace
{
constexpr char kSrc[] = "group_rename_steps";

/* What a killed dump of the group files left: its writer held lock_gr,
 * which the caller holds now. */
int RemoveLeftovers() noexcept
{
	for (const char *path : {qelo::kGroupTmp, qelo::kGroupDescTmp, qelo::kGroupWas}) {
		if (unlink(path) != 0 && errno != ENOENT) {
			QELO_LOG(LOG_ERR, "remove %s failed. errno=%d/%m", path, errno);
			return SLIB_FAIL(ERR_REMOVE_FAILED);
		}
	}
	return 0;
}

} // namespace

namespace qelo
{

constinit const PendingRenameGroupSteps kPendingRenameGroupSteps = {
        .remove_leftovers = RemoveLeftovers,
        .desc_follow = GROUPIDescFollow,
        .stored_gid = GROUPIStoredGid,
};

} // namespace qelo

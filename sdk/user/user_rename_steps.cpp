/* The steps of carrying renames that the user module hands the journal of
 * pending renames. */
#include "user_internal.h"

namespace qelo
{

constinit const PendingRenameUserSteps kPendingRenameUserSteps = {
        .move_homes = USERIMoveHomes,
        .rename_ftp_chroot = USERIRenameFtpChroot,
};

} // namespace qelo

/* The steps of carrying renames that the user module hands the journal
 * of pending renames (kPendingRenameUserSteps, user_rename_steps.cpp). The
 * module's own helpers are in user_internal.h, which no other module
 * includes. */
#ifndef SDK_USER_USER_RENAMES_H
#define SDK_USER_USER_RENAMES_H

#include <vector>

#include "renames/pending_renames.h"

namespace qelo
{

/* Steps of carrying a phase of recorded renames; group renames are passed
 * over. */
/* The home folders follow their users while user homes are enabled; one
 * already gone is no failure, another failure is logged. */
void USERIMoveHomes(const std::vector<PendingRename> &phase) noexcept;
/* Renamed users keep their place in the FTP chroot list. 0 / -1. */
int USERIRenameFtpChroot(const std::vector<PendingRename> &phase) noexcept;

} // namespace qelo

#endif

/* The rsync service's secrets file, written by the network-backup accounts
 * and by the settings conversions: whoever wrote it last gives it the owner
 * and mode the service expects. */
#ifndef TOOLKIT_RSYNCD_H
#define TOOLKIT_RSYNCD_H

#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/paths.h"

namespace slib
{

/* The rsync service's group, which reads the secrets file. */
constexpr int kSecretsGid = 25;

/* Mode 0640, owner 0, group kSecretsGid for the secrets file. It follows
 * every write, whatever the write did; a failure to set them is not looked
 * at. */
inline void GiveSecretsOwner() noexcept
{
	(void) chmod(kRsyncdSecrets, 0640);
	int ignored = chown(kRsyncdSecrets, 0, kSecretsGid);
	(void) ignored;
}

} // namespace slib

#endif

/* The rsync service's files, written by the network-backup accounts and by
 * the settings conversions. Their owner and mode are set on a descriptor of
 * the file itself (toolkit/single_file.h), never by name: a link planted at
 * the name must pass nothing on to the file it points to. */
#ifndef TOOLKIT_RSYNCD_H
#define TOOLKIT_RSYNCD_H

#include <sys/stat.h>

#include "toolkit/paths.h"
#include "toolkit/single_file.h"

namespace slib
{

/* The rsync service's group, which reads the secrets file. */
constexpr int kSecretsGid = 25;
/* The secrets file's mode, owner 0 and group kSecretsGid. */
constexpr mode_t kSecretsMode = 0640;

} // namespace slib

#endif

/* Shared by the settings conversions made before the flash. */
#ifndef UPDATER_MIGRATE_MIGRATE_INTERNAL_H
#define UPDATER_MIGRATE_MIGRATE_INTERNAL_H

#include <string>

#include "toolkit/paths.h"

namespace updt::migrate
{

using slib::kQeloInfo;
using slib::kRsyncdConf;
using slib::kRsyncdSecrets;
/* The rsync service's group, which reads the secrets file. */
constexpr int kSecretsGid = 25;

/* The names of every share of the normal kind joined by ','; "" when they
 * cannot be listed (logged). */
std::string NormalShares();

/* Mode 0640, owner 0, group 25 for the secrets file; results not looked at. */
void GiveSecretsOwner(const char *path);

} // namespace updt::migrate

#endif

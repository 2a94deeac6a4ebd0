/* Shared by the settings conversions made before the flash. */
#ifndef UPDATER_MIGRATE_MIGRATE_INTERNAL_H
#define UPDATER_MIGRATE_MIGRATE_INTERNAL_H

#include <string>

#include "toolkit/rsyncd.h"

namespace updt::migrate
{

using slib::kQeloInfo;
using slib::kRsyncdConf;
using slib::kRsyncdSecrets;
using slib::kSecretsGid;

/* The names of every share of the normal kind joined by ','; "" when they
 * cannot be listed (logged). */
std::string NormalShares();

} // namespace updt::migrate

#endif

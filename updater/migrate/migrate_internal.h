/* Shared by the settings conversions made before the flash. */
#ifndef UPDATER_MIGRATE_MIGRATE_INTERNAL_H
#define UPDATER_MIGRATE_MIGRATE_INTERNAL_H

#include <string>

#include "toolkit/rsyncd.h"
#include "qelo/share.h"

namespace updt::migrate
{

using slib::kQeloInfo;
using slib::kRsyncdConf;
using slib::kRsyncdSecrets;
using slib::kSecretsGid;

/* The names of every share of the normal kind joined by ','; "" when they
 * cannot be listed (logged). */
std::string NormalShares();

/* Whether nothing stands at path. A step that finds its source missing
 * logs it but counts no failed step: no rerun would mend that. */
bool Absent(const char *path);

/* The share settings file. */
constexpr char kShareConf[] = QELO_SHARE_CONF;

} // namespace updt::migrate

#endif

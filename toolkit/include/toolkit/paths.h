/* The fixed paths that more than one layer reads or writes, each named once
 * so that every reader and writer agrees on the file. */
#ifndef TOOLKIT_PATHS_H
#define TOOLKIT_PATHS_H

namespace slib
{

/* The running system's settings and their factory defaults. */
constexpr char kQeloInfo[] = "/etc/qeloinfo.conf";
constexpr char kQeloInfoDefaults[] = "/etc.defaults/qeloinfo.conf";

/* The rsync service's settings and its accounts' secrets. */
constexpr char kRsyncdConf[] = "/etc/rsyncd.conf";
constexpr char kRsyncdSecrets[] = "/etc/rsyncd.secrets";

/* The system crontab, whose writers share its lock file. */
constexpr char kCrontab[] = "/etc/crontab";

/* The folder that holds each user's home folder under the user's name. */
constexpr char kUserHomeRoot[] = "/var/services/homes";

} // namespace slib

#endif

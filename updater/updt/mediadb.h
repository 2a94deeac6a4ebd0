/* updt/mediadb.h - the media-database migration at the start of the
 * configuration stage.
 *
 * The appliance's applications keep their data in its database server
 * ("photo", "mediaserver", "download", "surveillance", "roundcubemail").
 * An old running build needs columns and tables added to "photo", the
 * media server's database dropped and the databases dumped onto the volume,
 * each under its migration flag (updt/flags.h). The commands go through the
 * shell to the server's own tools as user "admin"; a command that fails is
 * logged and the next one runs.
 */
#ifndef UPDATER_UPDT_MEDIADB_H
#define UPDATER_UPDT_MEDIADB_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs the database commands that gfUpdatePhotoDB (bit by bit),
 * gfDropMediaServerDB and gfDumpPgsqlDatabases ask for, in that order, then
 * the media re-index. The server must have been started. Always 0. */
int UpdatePhotoDB(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif

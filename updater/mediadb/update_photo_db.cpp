/* The database commands of the media-database migration, in their order. */
#include "updt/mediadb.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "command/command_internal.h"
#include "toolkit/raii.h"
#include "updt/command.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace
{

/* The photo application's column changes. */
constexpr const char *kPhotoColumns[] = {
        "su -l admin -c \"/usr/qelo/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER "
        "timetaken TYPE varchar(64)'\"",
        "su -l admin -c \"/usr/qelo/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN "
        "admin bool DEFAULT false'\"",
};

/* The video tables. The inner double quotes around comment only end and
 * reopen the outer quoting, so psql gets the name unquoted. */
constexpr const char *kVideoTables[] = {
        "su -l admin -c \"/usr/qelo/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id "
        "serial NOT NULL,path text NOT NULL,name varchar(100),email "
        "varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT "
        "video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO "
        "admin;'\"",
        "su -l admin -c \"/usr/qelo/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial "
        "NOT NULL,path text NOT NULL, title text, description text,updated char(1),CONSTRAINT "
        "video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;ALTER "
        "TABLE video_desc OWNER TO admin;'\"",
};

constexpr char kDropMediaServer[] = "su -l admin -c \"/usr/qelo/pgsql/bin/dropdb mediaserver\"";
constexpr char kReindex[] = "/usr/qelo/bin/qeloindex -R all";

constexpr const char *kDumped[] = {"photo", "download", "surveillance", "roundcubemail"};

/* Each command is composed in a field of this size; one that does not fit
 * is not run cut short. */
constexpr size_t kCommandField = 512;

/* A failed command is logged by UPDTExecute; the next one runs all the
 * same. */
void Run(const char *cmd)
{
	(void) UPDTExecute(cmd);
}

/* Runs the command composed in cmd (snprintf's result len), unless it was
 * cut short. */
void RunComposed(const char *cmd, int len)
{
	if (len < 0 || static_cast<size_t>(len) >= kCommandField) {
		syslog(LOG_ERR, "%s(%d): command of %d bytes does not fit, not run", __func__,
		       __LINE__, len);
		return;
	}
	Run(cmd);
}

/* Gives path the mode, never through a link; a failure is logged. */
void SetModeOf(const std::string &path, mode_t mode, int flags)
{
	slib::UniqueFd fd(
	        open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags));
	if (fd.get() < 0 || fchmod(fd.get(), mode) != 0)
		syslog(LOG_ERR, "%s(%d): failed to set mode %04o of [%s], errno=%d/%m", __func__,
		       __LINE__, static_cast<unsigned>(mode), path.c_str(), errno);
}

void DumpDatabases()
{
	/* The volume is the -v option's text: it goes to the shell as one word. */
	const std::string volume = updt::ShellQuote(gszVolume);
	const std::string folder = std::string(gszVolume) + "/.@pgsql_upgrade";
	char cmd[kCommandField];
	/* A dump may hold the applications' password hashes: the shells create
	 * the folder and the dumps for root alone from the first byte. */
	mode_t old_mask = umask(077);
	/* Fails when the folder is there from an earlier run; the dumps go in
	 * all the same. */
	RunComposed(cmd, snprintf(cmd, sizeof(cmd), "mkdir %s/.@pgsql_upgrade", volume.c_str()));
	/* A folder and dumps that an earlier run left keep their modes through
	 * mkdir and the shell's redirection: they are made private here. */
	SetModeOf(folder, 0700, O_DIRECTORY);
	for (const char *db : kDumped) {
		RunComposed(cmd, snprintf(cmd, sizeof(cmd),
		                          "/usr/qelo/pgsql/bin/pg_dump -C -o -U admin %s > "
		                          "%s/.@pgsql_upgrade/%s.sql",
		                          db, volume.c_str(), db));
		SetModeOf(folder + "/" + db + ".sql", 0600, 0);
	}
	(void) umask(old_mask);
}

} // namespace

int UpdatePhotoDB(void) noexcept
{
	if (gfUpdatePhotoDB & UPDT_PHOTODB_PHOTO)
		for (const char *cmd : kPhotoColumns)
			Run(cmd);
	if (gfUpdatePhotoDB & UPDT_PHOTODB_VIDEO) {
		syslog(LOG_ERR, "Update photo db to add video tables");
		for (const char *cmd : kVideoTables)
			Run(cmd);
	}
	if (gfDropMediaServerDB == 1)
		Run(kDropMediaServer);
	if (gfDumpPgsqlDatabases == 1)
		DumpDatabases();
	Run(kReindex);
	return 0;
}

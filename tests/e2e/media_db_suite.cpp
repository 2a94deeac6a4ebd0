/* Whole updates in the sandbox judged at the media-database migration,
 * against a real PostgreSQL 15 cluster: the appliance's start script
 * ("pgsql" fixture) starts it once for the suite, on a Unix socket, as the
 * account "admin", and every case runs the updater beside it on the same
 * appliance root. What the server did (columns, tables, databases) is read
 * back with PostgreSQL's own psql; the commands the tools were given are in
 * the fixture's journal, in order. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/flash.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::Background;
using qelo::test::LayOutFlash;
using qelo::test::ReadFile;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;
using testing::Not;
using Lines = std::vector<std::string>;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kJournal[] = "/sim/programs.journal";
constexpr char kStartScript[] = "/usr/qelo/etc/rc.d/S20pgsql.sh";
constexpr char kEaDir[] = "/var/services/photo/trip/@eaDir";

/* The databases as the photo, media, download, surveillance and mail
 * applications left them. */
constexpr char kSeed[] = R"(
DROP DATABASE IF EXISTS photo;
DROP DATABASE IF EXISTS mediaserver;
DROP DATABASE IF EXISTS download;
DROP DATABASE IF EXISTS surveillance;
DROP DATABASE IF EXISTS roundcubemail;
CREATE DATABASE photo;
CREATE DATABASE mediaserver;
CREATE DATABASE download;
CREATE DATABASE surveillance;
CREATE DATABASE roundcubemail;
\c photo
CREATE TABLE photo_image(id serial PRIMARY KEY, path text NOT NULL, timetaken varchar(20));
INSERT INTO photo_image(path, timetaken) VALUES ('/photo/trip/a.jpg', '2009-06-01 10:00:00'),
	('/photo/trip/b.jpg', NULL);
CREATE TABLE photo_user(id serial PRIMARY KEY, name text NOT NULL);
INSERT INTO photo_user(name) VALUES ('alice'), ('bob');
\c mediaserver
CREATE TABLE track(id serial PRIMARY KEY, path text);
INSERT INTO track(path) VALUES ('/music/a.mp3');
\c download
CREATE TABLE task(id serial PRIMARY KEY, url text);
INSERT INTO task(url) VALUES ('http://example.org/a.iso');
\c surveillance
CREATE TABLE event(id serial PRIMARY KEY, camera text);
INSERT INTO event(camera) VALUES ('door');
\c roundcubemail
CREATE TABLE users(user_id serial PRIMARY KEY, username text);
INSERT INTO users(username) VALUES ('admin');
)";

/* What the server holds: the width of photo_image.timetaken, the default
 * of photo_user.admin, whether the video tables exist, the photo rows kept,
 * and the databases. */
constexpr char kPhotoFacts[] =
        "SELECT (SELECT character_maximum_length FROM information_schema.columns"
        " WHERE table_name = 'photo_image' AND column_name = 'timetaken'),"
        " (SELECT column_default FROM information_schema.columns"
        " WHERE table_name = 'photo_user' AND column_name = 'admin'),"
        " to_regclass('video_comment') IS NOT NULL, to_regclass('video_desc') IS NOT NULL,"
        " (SELECT count(*) FROM photo_image) + (SELECT count(*) FROM photo_user),"
        " (SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database"
        " WHERE datname NOT LIKE 'template%')";

/* The tools' calls as the fixture records them (the arguments joined by
 * blanks, after the shells have taken their quoting off). */
const Lines kColumnCalls = {
        "psql photo -c ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)",
        "psql photo -c ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false",
};
const Lines kVideoCalls = {
        "psql photo -c CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name "
        "varchar(100),email varchar(128),comment text,date timestamp,updated "
        "char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE "
        "video_comment OWNER TO admin;",
        "psql photo -c CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title "
        "text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY "
        "(id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc OWNER "
        "TO admin;",
};
constexpr const char *kDumped[] = {"photo", "download", "surveillance", "roundcubemail"};

class MediaDb : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		sb_ = new Sandbox({"base", "patch", "pgsql"});
		sb_->CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		sb_->Write(
		        std::string(kPatch) + "/VERSION",
		        "unique=\"qelorand_armada_2bay\"\nmajorversion=\"2\"\nminorversion=\"1\"\n"
		        "buildphase=\"0\"\nbuildnumber=\"1000\"\nextractsize=\"1024\"\n");
		/* The server runs until its input ends, then is stopped. */
		std::string out = sb_->State("server.out");
		server_ = new Background(sb_->Start(
		        {"/bin/sh", "-c",
		         std::string(kStartScript) + " start && echo ready; cat >/dev/null; " +
		                 kStartScript + " stop"},
		        out));
		for (int i = 0; i < 1200 && !ready_; ++i) {
			ready_ = ReadFile(out).find("ready") != std::string::npos;
			if (!ready_ && server_->Poll() >= 0)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		EXPECT_TRUE(ready_) << ReadFile(out) << sb_->Read("/var/log/pgsql.log");
	}
	static void TearDownTestSuite()
	{
		delete server_;
		server_ = nullptr;
		delete sb_;
		sb_ = nullptr;
	}

	void SetUp() override { ASSERT_TRUE(ready_) << "the database server did not start"; }

	/* A fresh flash, journals, thumbnail folders and databases. */
	void Reset()
	{
		LayOutFlash(*sb_, "fis");
		for (const char *f : {kJournal, "/sim/progress.journal", "/sim/flash.journal",
		                      "/var/log/qeloupdate.log"})
			fs::remove(sb_->Host(f));
		for (const char *d : {"/var/services/photo", "/volume1/.@pgsql_upgrade"})
			fs::remove_all(sb_->Host(d));
		sb_->Write(std::string(kEaDir) + "/a.jpg/thumb.jpg", "jpeg");
		for (const char *d : {"/var/services/photo/trip", kEaDir})
			ASSERT_EQ(chmod(sb_->Host(d).c_str(), 0755), 0);
		auto r = Sql("postgres", "", kSeed);
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		syslog_from_ = sb_->Syslog().size();
	}

	/* PostgreSQL's own psql as root, straight to the cluster's socket:
	 * the query (-c) or the script (stdin from a file). */
	static RunResult Sql(const std::string &db, const std::string &query,
	                     const std::string &script = "")
	{
		Lines argv{"/usr/lib/postgresql/15/bin/psql",
		           "-h",
		           "/var/run/postgresql",
		           "-U",
		           "admin",
		           "-d",
		           db,
		           "-v",
		           "ON_ERROR_STOP=1",
		           "-qAt"};
		if (!script.empty()) {
			sb_->Write("/sim/seed.sql", script);
			argv.insert(argv.end(), {"-f", "/sim/seed.sql"});
		} else {
			argv.insert(argv.end(), {"-c", query});
		}
		return sb_->Run(argv);
	}
	static std::string Query(const std::string &db, const std::string &query)
	{
		auto r = Sql(db, query);
		EXPECT_EQ(r.status, 0) << query << "\n" << r.err;
		return r.out;
	}

	void SetRunningBuild(int build)
	{
		sb_->Write("/etc.defaults/VERSION", "majorversion=\"2\"\nminorversion=\"0\"\n"
		                                    "buildphase=\"0\"\nbuildnumber=\"" +
		                                            std::to_string(build) + "\"\n");
	}
	RunResult Update(const Lines &args = {})
	{
		Lines argv{std::string(kPatch) + "/updater"};
		argv.insert(argv.end(), args.begin(), args.end());
		return sb_->Run(argv, kPatch);
	}
	/* This case's syslog lines. */
	std::string Syslog() const { return sb_->Syslog().substr(syslog_from_); }
	Lines Journal() const
	{
		Lines seq;
		std::istringstream in(sb_->Read(kJournal));
		for (std::string line; std::getline(in, line);)
			seq.push_back(line);
		return seq;
	}
	mode_t Mode(const std::string &path) const
	{
		struct stat st;
		return stat(sb_->Host(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
	}

	static inline Sandbox *sb_ = nullptr;
	static inline Background *server_ = nullptr;
	static inline bool ready_ = false;
	size_t syslog_from_ = 0;
};

/* One update at a running build, and what the migration is to do there. */
struct Case {
	const char *name;
	int build;
	Lines args;
	bool chmod, started, columns, video, dropped, dumped;
	const char *volume = "/volume1";
};

/* The builds and flags of the steps: thumbnail modes up to 702, photo
 * columns 401 to 424, video tables 401 to 481, the drop below 868, the
 * dumps up to 882; -g runs none. */
const Case kCases[] = {
        {"Build410", 410, {}, true, true, true, true, true, true},
        {"Build450", 450, {}, true, true, false, true, true, true},
        {"Build870", 870, {}, false, true, false, false, false, true},
        {"Build883", 883, {}, false, false, false, false, false, false},
        {"Build450GroupUpdate", 450, {"-g"}, false, false, false, false, false, false},
        {"Build870OddVolume",
         870,
         {"-v", "/volume1/it's a;b"},
         false,
         true,
         false,
         false,
         false,
         true,
         "/volume1/it's a;b"},
};

TEST_F(MediaDb, StepsUnderTheirFlagsAgainstTheServer)
{
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Reset();
		SetRunningBuild(c.build);
		fs::create_directories(sb_->Host(c.volume));
		auto r = Update(c.args);
		ASSERT_EQ(r.status, 0) << r.out << r.err << Syslog();
		std::string log = Syslog();

		/* The commands in their order, as the tools got them. */
		Lines want;
		if (c.started)
			want.push_back("S20pgsql.sh start");
		if (c.columns)
			want.insert(want.end(), kColumnCalls.begin(), kColumnCalls.end());
		if (c.video)
			want.insert(want.end(), kVideoCalls.begin(), kVideoCalls.end());
		if (c.dropped)
			want.push_back("dropdb mediaserver");
		if (c.dumped)
			for (const char *db : kDumped)
				want.push_back(std::string("pg_dump -C -o -U admin ") + db);
		if (c.started)
			want.push_back("qeloindex -R all");
		EXPECT_EQ(Journal(), want);

		/* The server took the column changes; it refuses WITH OIDS, so
		 * the video tables never come, and the refusals are logged. */
		std::string dbs = c.dropped ? "download,photo,postgres,roundcubemail,surveillance"
		                            : "download,mediaserver,photo,postgres,roundcubemail,"
		                              "surveillance";
		EXPECT_EQ(Query("photo", kPhotoFacts),
		          (c.columns ? "64|false|f|f|4|" : "20||f|f|4|") + dbs + "\n");
		EXPECT_EQ(log.find("Update photo db to add video tables") != std::string::npos,
		          c.video);
		for (const char *table : {"video_comment", "video_desc"})
			EXPECT_EQ(
			        log.find(std::string("failed to execute cmd=[su -l admin -c "
			                             "\"/usr/qelo/pgsql/bin/psql photo -c 'CREATE "
			                             "TABLE ") +
			                 table + "(") != std::string::npos,
			        c.video)
			        << table;
		if (c.video) {
			EXPECT_THAT(r.err, HasSubstr("syntax error at or near \"OIDS\""));
		}

		/* pg_dump refuses -o: each dump is the empty file the shell
		 * made, in the folder on the volume, and each refusal is logged. */
		std::string dumps = std::string(c.volume) + "/.@pgsql_upgrade/";
		EXPECT_EQ(sb_->Exists(dumps), c.dumped);
		for (const char *db : kDumped) {
			std::string file = dumps + db + ".sql";
			EXPECT_EQ(sb_->Exists(file), c.dumped) << file;
			EXPECT_EQ(sb_->Read(file), "");
		}
		if (c.dumped) {
			/* A dump may hold the applications' password hashes. */
			EXPECT_EQ(Mode(dumps), 0700u);
			for (const char *db : kDumped)
				EXPECT_EQ(Mode(dumps + db + ".sql"), 0600u) << db;
			EXPECT_THAT(r.err, HasSubstr("invalid option -- 'o'"));
			EXPECT_THAT(log,
			            HasSubstr("failed to execute cmd=[/usr/qelo/pgsql/bin/pg_dump "
			                      "-C -o -U admin surveillance > '" +
			                      std::string(c.volume == std::string("/volume1")
			                                          ? "/volume1"
			                                          : "/volume1/it'\\''s a;b") +
			                      "'/.@pgsql_upgrade/surveillance.sql], ret = 1"));
		}

		/* After the flash write, before the configuration stage's lines
		 * and the end of the update. */
		if (c.started) {
			size_t written = log.find("Turn on the reinstall library flag");
			size_t first = log.find("UPDTExecute(");
			size_t last = log.rfind("UPDTExecute(");
			ASSERT_NE(first, std::string::npos) << log;
			EXPECT_LT(written, first) << log;
			EXPECT_LT(last, log.find("(UPDTUpdateConfig)")) << log;
			EXPECT_LT(last, log.find("Congratulation!!")) << log;
		}
		std::string updlog = sb_->Read("/var/log/qeloupdate.log");
		size_t start = updlog.find("Start of the update...");
		size_t from = updlog.find("Upgrade from version 2.0.0." + std::to_string(c.build));
		EXPECT_LT(start, updlog.find("Congratulation!!")) << updlog;
		EXPECT_EQ(from == std::string::npos, c.args == Lines{"-g"}) << updlog;
		EXPECT_THAT(updlog, Not(HasSubstr("Failed to accomplish")));

		/* Only the thumbnail folders, with all they hold. */
		mode_t open = c.chmod ? 0777 : 0755;
		EXPECT_EQ(Mode(kEaDir), open);
		EXPECT_EQ(Mode(std::string(kEaDir) + "/a.jpg/thumb.jpg"), c.chmod ? 0777u : 0644u);
		EXPECT_EQ(Mode("/var/services/photo/trip"), 0755u);
		EXPECT_THAT(log, Not(HasSubstr("failed to start postgre database")));
	}
}

/* A start script that fails is logged, and the database commands still run
 * (here against the server already up). */
TEST_F(MediaDb, FailedServerStartIsLoggedAndTheStepsGoOn)
{
	Reset();
	std::string script = sb_->Read(kStartScript);
	struct Restore {
		std::string text;
		~Restore() { sb_->Write(kStartScript, text, 0755); }
	} restore{script};
	sb_->Write(kStartScript,
	           "#!/bin/sh\necho \"S20pgsql.sh $*\" >>/sim/programs.journal\nexit 1\n", 0755);
	SetRunningBuild(870);
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << Syslog();
	EXPECT_THAT(Syslog(), HasSubstr(": failed to start postgre database."));
	Lines journal = Journal();
	ASSERT_EQ(journal.size(), 6u);
	EXPECT_EQ(journal.front(), "S20pgsql.sh start");
	EXPECT_EQ(journal.back(), "qeloindex -R all");
}

} // namespace

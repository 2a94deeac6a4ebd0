/* The media-database commands in-process in the sandbox ("base" has no
 * database server: the commands fail and the shell still makes the dump
 * files), judged by what they leave on the volume. */
#include "updt/mediadb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/flags.h"

namespace
{

using qelo::test::ModeOwner;
using qelo::test::WriteFile;

/* Dumps may hold the applications' password hashes: the folder and every
 * dump end private, also over what an earlier run left open. */
TEST(UpdatePhotoDB, DumpsArePrivateOverAnEarlierRunsFolder)
{
	QELO_RUN_IN_SANDBOX("base");
	const std::string dir = "/volume1/.@pgsql_upgrade";
	std::filesystem::create_directories(dir);
	ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
	WriteFile(dir + "/photo.sql", "old dump");
	ASSERT_EQ(chmod((dir + "/photo.sql").c_str(), 0644), 0);
	gfUpdatePhotoDB = gfDropMediaServerDB = 0;
	gfDumpPgsqlDatabases = 1;
	EXPECT_EQ(UpdatePhotoDB(), 0);
	EXPECT_EQ(ModeOwner(dir), "700 0 0");
	for (const char *db : {"photo", "download", "surveillance", "roundcubemail"})
		EXPECT_EQ(ModeOwner(dir + "/" + db + ".sql"), "600 0 0") << db;
}

} // namespace

/* One updater at a time: a second updater started while one runs, from the
 * same patch folder or from another, refuses before it changes anything,
 * and the update lock is never taken through a name planted in its
 * place. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/flash_update.h"
#include "updt/driver.h"

namespace
{

using qelo::test::Background;
using qelo::test::FisUpdate;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;
using testing::Not;
using Args = std::vector<std::string>;

constexpr char kLog[] = "/var/log/qeloupdate.log";
constexpr char kOtherPatch[] = "/volume2/upd@te";
constexpr char kRefused[] = "Another update is running: this update was refused before "
                            "changing anything. (errno = 14)";

/* The stand-in's start script of the database server, which an update of
 * the fixture's build runs at the start of its configuration stage: by
 * then the run has its backups, has written the flash and shows C:0. Its
 * first caller waits there until the test lets it go (a minute at most);
 * a later caller goes on at once. */
constexpr char kPausingStart[] = "#!/bin/sh\n"
                                 "mkdir /tmp/first-paused 2>/dev/null || exit 0\n"
                                 "i=0\n"
                                 "while [ ! -e /tmp/first-go ] && [ $i -lt 600 ]; do\n"
                                 "\tsleep 0.1\n"
                                 "\ti=$((i + 1))\n"
                                 "done\n";

/* Every file below an appliance folder, by name, with its bytes. */
std::map<std::string, std::string> Files(const Sandbox &sb, const std::string &folder)
{
	std::map<std::string, std::string> files;
	std::error_code ec;
	for (const auto &e : std::filesystem::directory_iterator(sb.Host(folder), ec))
		files[e.path().filename()] = sb.Read(folder + "/" + e.path().filename().string());
	return files;
}

/* The texts of the update log's lines, their time stamps cut. */
Args LogTexts(const std::string &log)
{
	Args texts;
	size_t at = 0;
	for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
		std::string line = log.substr(at, end - at);
		texts.push_back(line.substr(line.find('\t') + 1));
	}
	return texts;
}

/* What the first updater holds while it waits in its configuration stage,
 * and what the others must leave as it is. */
struct Held {
	std::map<std::string, std::string> backup;
	std::string progress, progress_journal, flash_journal, kernel_journal, log;
};

class OneUpdater : public FisUpdate
{
protected:
	Held Snapshot()
	{
		return {Files(sb_, dir_ + "/b@ckup"),      sb_.Read("/tmp/update.progress"),
		        sb_.Read("/sim/progress.journal"), sb_.Read("/sim/flash.journal"),
		        sb_.Read("/sim/kernel.journal"),   sb_.Read(kLog)};
	}
	/* Starts the first updater and waits until it holds its place in the
	 * configuration stage. */
	Background StartFirst()
	{
		sb_.Write("/usr/qelo/etc/rc.d/S20pgsql.sh", kPausingStart, 0755);
		Background first = sb_.Start({dir_ + "/updater"}, sb_.Host("/tmp/first.out"));
		for (int i = 0; i < 1200 && !sb_.Exists("/tmp/first-paused"); i++) {
			if (first.Poll() >= 0)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return first;
	}
};

/* Two updaters started together both ran, and the one that failed removed
 * the backups of the one writing the flash. */
TEST_F(OneUpdater, SecondUpdaterRefusesAndRemovesNothingOfTheFirst)
{
	for (const char *f : {"updater", "VERSION", "zImage", "rd.bin", "AllLib.tgz", "hda1.tgz"})
		sb_.CopyIn(sb_.Host(dir_ + "/" + f), std::string(kOtherPatch) + "/" + f);
	Background first = StartFirst();
	ASSERT_TRUE(sb_.Exists("/tmp/first-paused")) << sb_.Read("/tmp/first.out.err");
	const Held held = Snapshot();
	ASSERT_FALSE(held.backup.empty());
	ASSERT_EQ(held.progress.substr(0, 4), "C:0:");

	struct Second {
		const char *name;
		Args argv;
	};
	const Second kSeconds[] = {
	        {"SameFolder", {dir_ + "/updater"}},
	        {"OtherFolder", {std::string(kOtherPatch) + "/updater"}},
	        {"BareNameOnOtherVolume",
	         {"bash", "-c", "exec -a updater /volume2/upd@te/updater -v /volume2"}},
	};
	Args refusals = LogTexts(held.log);
	for (const auto &s : kSeconds) {
		SCOPED_TRACE(s.name);
		RunResult r = sb_.Run(s.argv);
		EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_BUSY) << r.err;
		refusals.push_back(kRefused);
		EXPECT_EQ(LogTexts(sb_.Read(kLog)), refusals);
		EXPECT_FALSE(sb_.Exists(std::string(kOtherPatch) + "/b@ckup"));
	}
	EXPECT_THAT(sb_.Syslog(), HasSubstr("another updater is running"));
	const Held after = Snapshot();
	EXPECT_TRUE(after.backup == held.backup) << "the first's backups changed";
	EXPECT_EQ(after.progress, held.progress);
	EXPECT_EQ(after.progress_journal, held.progress_journal);
	EXPECT_EQ(after.flash_journal, held.flash_journal);
	EXPECT_EQ(after.kernel_journal, held.kernel_journal);
	EXPECT_TRUE(sb_.Read(kLog).starts_with(held.log));

	sb_.Write("/tmp/first-go", "");
	EXPECT_EQ(first.Stop(), 0) << sb_.Read("/tmp/first.out.err");
	ExpectAllNew();
	EXPECT_EQ(Final(), "R:0:  ");
	EXPECT_FALSE(sb_.Exists(dir_ + "/b@ckup"));
}

/* The lock lies in a folder only root may write; a name planted there is
 * never trusted: the updater refuses before it changes anything and leaves
 * the name as it found it. */
TEST(UpdateLock, PlantedNameOrOpenFolderIsRefused)
{
	struct Case {
		const char *name;
		void (*plant)(Sandbox &sb);
	};
	const Case kCases[] = {
	        {"SymbolicLink",
	         [](Sandbox &sb) {
		         sb.Write("/tmp/lock/.keep", "");
		         ASSERT_EQ(
		                 symlink("/etc/planted", sb.Host("/tmp/lock/lock_updater").c_str()),
		                 0);
	         }},
	        {"Fifo",
	         [](Sandbox &sb) {
		         sb.Write("/tmp/lock/.keep", "");
		         ASSERT_EQ(mkfifo(sb.Host("/tmp/lock/lock_updater").c_str(), 0600), 0);
	         }},
	        {"HardLinkToASystemFile",
	         [](Sandbox &sb) {
		         sb.Write("/tmp/lock/.keep", "");
		         ASSERT_EQ(link(sb.Host("/etc/passwd").c_str(),
		                        sb.Host("/tmp/lock/lock_updater").c_str()),
		                   0);
	         }},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Sandbox sb{{"base", "patch"}};
		sb.CopyIn(QELO_UPDATER, "/volume1/upd@te/updater");
		c.plant(sb);
		std::string passwd = sb.Read("/etc/passwd");
		RunResult r = sb.Run({"/volume1/upd@te/updater"});
		EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_BUSY) << r.err;
		EXPECT_THAT(sb.Syslog(), HasSubstr("the update lock cannot be taken"));
		EXPECT_EQ(LogTexts(sb.Read(kLog)),
		          Args{"The update lock cannot be taken: this update was refused before "
		               "changing anything. (errno = 14)"});
		EXPECT_FALSE(sb.Exists("/tmp/update.progress"));
		EXPECT_FALSE(sb.Exists("/etc/planted"));
		EXPECT_EQ(sb.Read("/etc/passwd"), passwd);
		EXPECT_EQ(sb.Read("/sim/kernel.journal"), "");
	}
}

/* A lock folder that is not root's own (one that others may write, or one
 * that an updater run by a user left behind) is set aside, logged, and
 * made afresh: the update takes its lock and goes on (it used to end with
 * 14 until someone removed the folder). */
TEST(UpdateLock, FolderNotRootsOwnIsSetAside)
{
	struct Case {
		const char *name;
		void (*plant)(Sandbox &sb);
	};
	const Case kCases[] = {
	        {"FolderWritableByOthers",
	         [](Sandbox &sb) {
		         sb.Write("/tmp/lock/.keep", "");
		         ASSERT_EQ(chmod(sb.Host("/tmp/lock").c_str(), 0777), 0);
	         }},
	        {"FolderOfAUser",
	         [](Sandbox &sb) {
		         sb.Write("/tmp/lock/lock_updater", "");
		         ASSERT_EQ(chown(sb.Host("/tmp/lock").c_str(), 1027, 100), 0);
		         ASSERT_EQ(chown(sb.Host("/tmp/lock/lock_updater").c_str(), 1027, 100), 0);
	         }},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Sandbox sb{{"base", "patch"}};
		sb.CopyIn(QELO_UPDATER, "/volume1/upd@te/updater");
		c.plant(sb);
		RunResult r = sb.Run({"/volume1/upd@te/updater"});
		EXPECT_NE(r.status, UPDT_ERROR_UPDATE_BUSY) << r.err;
		EXPECT_THAT(sb.Syslog(), HasSubstr("/tmp/lock not trusted"));
		EXPECT_THAT(sb.Syslog(), Not(HasSubstr("the update lock cannot be taken")));
		struct stat st;
		ASSERT_EQ(lstat(sb.Host("/tmp/lock").c_str(), &st), 0);
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0755u);
	}
}

} // namespace

/* The user store over the account files of the fixture appliance
 * (sim/fixtures/accounts): building, rebuilding and the next-uid counter. */
#include "qelo/user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <shadow.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "qelo/group.h"
#include "slib/err.h"
#include "slib/list.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"
#include "support/tree_damage.h"
#include "support/user_trees.h"

/* The btree library does not give back what a tree held when its close
 * fails on a page that a test damaged on purpose (the store closes every
 * tree, and the next open rebuilds it): the leak checker of the sanitizer
 * build is told to leave the library's own blocks out. */
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:libdb-5.3.so\n";
}

namespace
{

using qelo::test::Get;
using qelo::test::HeldOpen;
using qelo::test::InChild;
using qelo::test::ReadFile;
using qelo::test::Shell;
using qelo::test::Users;
using qelo::test::WaitForTheNextSecond;
using qelo::test::WriteFile;

void Touch(const char *path, long delta)
{
	struct stat st;
	ASSERT_EQ(stat(path, &st), 0);
	struct timespec ts[2] = {{st.st_mtime + delta, 0}, {st.st_mtime + delta, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path, ts, 0), 0);
}

TEST(UserStore, FirstOpenBuildsAndReadsUsers)
{
	IN_ACCOUNTS_SANDBOX();
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr) << std::hex << SLIBErrGet();
	/* Every tree stamped with its file's time. */
	const struct {
		PQELOBDB tree;
		const char *file;
	} stamps[] = {{db->pPWDName, "/etc/passwd"},
	              {db->pPWDUID, "/etc/passwd"},
	              {db->pPWDShadow, "/etc/shadow"},
	              {db->pPWDQeloser, "/etc/qelouser.conf"},
	              {db->pPWDSMB, "/usr/qelo/etc/private/smbpasswd"}};
	for (const auto &s : stamps) {
		struct stat st;
		ASSERT_EQ(stat(s.file, &st), 0);
		EXPECT_EQ(QELOBDbIsNeedToRebuild(s.tree, st.st_mtime), 0) << s.file;
	}
	PQELOUSER u = nullptr;
	ASSERT_EQ(Get(db, "ALICE", &u), "alice");
	EXPECT_STREQ(u->szGecos, "Alice:Smith;QA");
	EXPECT_EQ(u->uid, 1026);
	EXPECT_EQ(u->privilege, 7);
	EXPECT_STREQ(u->szMail, "alice@example.com");
	EXPECT_EQ(u->expire, 21000);
	EXPECT_EQ(u->bNoPasswdChange, 0);
	EXPECT_EQ(std::string(u->szPasswd).rfind("$1$abcdefgh$", 0), 0u);
	ASSERT_EQ(Get(db, "ADMIN", &u), "admin");
	EXPECT_EQ(u->privilege, 31);
	ASSERT_EQ(Get(db, "BOB", &u), "bob");
	EXPECT_EQ(u->privilege, 0);
	EXPECT_STREQ(u->szMail, "");
	ASSERT_EQ(Get(db, "GUEST", &u), "guest");
	EXPECT_EQ(u->bNoPasswdChange, 1);
	EXPECT_EQ(Get(db, "NOSUCH", &u), "<" + std::to_string(ERR_NO_SUCH_USER) + ">");

	char name[493];
	EXPECT_EQ(QELOUserDBCheckExists(db, "ALICE", 5, name, sizeof name), 1);
	EXPECT_STREQ(name, "alice");
	EXPECT_EQ(QELOUserDBCheckExists(db, "ALI", 3, nullptr, 0), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_USER);
	QELOUserFree(u);
	QELOUserDBClose(db);

	/* The judge: one uid record per user, the bookkeeping keys present;
	 * the trees holding hashes are private. */
	std::string dump = Shell("db5.3_dump -p /tmp/.db.user.uid.0966");
	EXPECT_NE(dump.find("#CURRENT_UID"), std::string::npos) << dump;
	EXPECT_NE(dump.find("#QELO@SYNC@TIME"), std::string::npos);
	EXPECT_NE(dump.find("#QELO@DEPRECATED"), std::string::npos);
	size_t n1026 = 0;
	for (size_t p = 0; (p = dump.find("001026", p)) != std::string::npos; p++)
		n1026++;
	EXPECT_EQ(n1026, 1u);
	for (const char *tree : {"/tmp/.db.user.shadow.0966", "/tmp/.db.user.smb.0966"}) {
		struct stat st;
		ASSERT_EQ(stat(tree, &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u) << tree;
	}
}

TEST(UserStore, StaleStoreIsRebuiltAndOtherHandlesReopen)
{
	IN_ACCOUNTS_SANDBOX();
	PQELOUSERDB first = QELOUserDBOpen();
	ASSERT_NE(first, nullptr);
	PQELOUSERDB other = nullptr;
	ASSERT_EQ(QELOUserDBOpenFile(&other, QELO_USER_DB_PREFIX), 0);
	EXPECT_EQ(QELOUserDBCheckAndRebuild(&other), 0);

	/* A touched account file: the next open rebuilds and reads it. */
	std::string shadow = ReadFile("/etc/shadow");
	WriteFile("/etc/shadow", shadow + "carl:*:1:0:99999:7:::\n");
	Touch("/etc/shadow", 5);
	PQELOUSERDB fresh = QELOUserDBOpen();
	ASSERT_NE(fresh, nullptr);
	std::string line;
	void *data = nullptr;
	uint32_t cb = 0;
	EXPECT_EQ(QELOBDbGet(fresh->pPWDShadow, "CARL", 5, &data, &cb), 0);

	/* Another handle finds its trees replaced and reopens them. */
	EXPECT_EQ(QELOUserDBCheckAndRebuild(&other), 1);
	EXPECT_EQ(QELOBDbGet(other->pPWDShadow, "CARL", 5, &data, &cb), 0);
	EXPECT_EQ(QELOUserDBCheckAndRebuild(&other), 0);
	EXPECT_EQ(Users(other), Users(fresh));
	QELOBDbBufFree(data);
	QELOUserDBClose(first);
	QELOUserDBClose(other);
	QELOUserDBClose(fresh);
}

TEST(UserStore, UnsealedOrPartialStoresAreRebuiltWhole)
{
	IN_ACCOUNTS_SANDBOX();
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	auto want = Users(db);
	QELOUserDBClose(db);

	/* A tree that lost its stamp, or its superseded mark: rebuilt. */
	for (const char *key : {"#QELO@SYNC@TIME", "#QELO@DEPRECATED"}) {
		SCOPED_TRACE(key);
		PQELOBDB shadow = QELOBDbOpen("/tmp/.db.user.shadow.0966", O_RDWR, 0);
		ASSERT_NE(shadow, nullptr);
		uint32_t cb = std::strcmp(key, "#QELO@DEPRECATED") == 0 ? 17 : 15;
		ASSERT_EQ(QELOBDbDelete(shadow, key, cb), 0);
		ASSERT_EQ(QELOBDbSet(shadow, "ZED", 4, "zed:*:1:0:99999:7:::", 21), 0);
		ASSERT_EQ(QELOBDbClose(shadow), 0);
		db = QELOUserDBOpen();
		ASSERT_NE(db, nullptr);
		EXPECT_EQ(Users(db), want);
		QELOUserDBClose(db);
	}

	/* One tree missing: all five are made afresh, no uid record twice. */
	ASSERT_EQ(unlink("/tmp/.db.user.misc.0966"), 0);
	db = nullptr;
	ASSERT_EQ(QELOUserDBOpenFile(&db, QELO_USER_DB_PREFIX), 1);
	EXPECT_EQ(Users(db), want);
	QELOUserDBClose(db);

	/* A temporary set left in its private folder by a rebuild killed
	 * before its end is not taken as built, and the next rebuild removes
	 * it. */
	const std::string left_folder = "/tmp/.db.user.tmp.Left01";
	ASSERT_EQ(mkdir(left_folder.c_str(), 0700), 0);
	for (const char *s : {".name.0966", ".misc.0966", ".shadow.0966", ".smb.0966", ".uid.0966"})
		std::filesystem::copy_file(std::string("/tmp/.db.user") + s,
		                           left_folder + "/set" + s);
	PQELOBDB left = QELOBDbOpen((left_folder + "/set.name.0966").c_str(), O_RDWR, 0);
	ASSERT_NE(left, nullptr);
	ASSERT_EQ(QELOBDbSet(left, "ZED", 4, "zed:x:1:1:::", 13), 0);
	ASSERT_EQ(QELOBDbClose(left), 0);
	ASSERT_EQ(QELOUserDBRebuild(), 0);
	db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(Users(db), want);
	QELOUserDBClose(db);
	EXPECT_FALSE(std::filesystem::exists(left_folder));
}

std::string GecosOf(const char *name)
{
	PQELOUSER u = nullptr;
	std::string gecos =
	        QELOUserGet(name, &u) == 0 ? u->szGecos : "<" + std::to_string(SLIBErrGet()) + ">";
	QELOUserFree(u);
	return gecos;
}

/* Gives alice another gecos in the store's trees, written out; with
 * commit, dumped to the account files and sealed, else left unsealed as a
 * process killed before its dump leaves it. */
bool SetAliceGecos(const char *gecos, bool commit)
{
	PQELOUSERDB db = QELOUserDBOpen();
	PQELOUSER u = nullptr, changed = nullptr;
	if (!db || QELOUserDBGet(db, "ALICE", &u) != 0) {
		QELOUserFree(u);
		QELOUserDBClose(db);
		return false;
	}
	bool ok = QELOUserAlloc(&changed, "alice", u->szPasswd, u->uid, u->gid, gecos, u->szHomeDir,
	                        u->szShell, u->expire, u->bNoPasswdChange, u->szMail,
	                        u->privilege) == 0 &&
	          QELOUserDBSet(db, "ALICE", 5, changed) == 0 &&
	          (!commit || QELOUserDBDump(db) == 0);
	QELOUserFree(u);
	QELOUserFree(changed);
	QELOUserDBClose(db);
	return ok;
}

/* A look-up keeps the trees it read open for the next one, but only while
 * neither they nor the account files changed since. */
TEST(UserStore, LookUpsReuseOnlyTreesThatNothingChanged)
{
	IN_ACCOUNTS_SANDBOX();
	QELOUserDBClose(QELOUserDBOpen());
	WaitForTheNextSecond(); /* files of an earlier second: the trees may be kept */
	EXPECT_EQ(GecosOf("alice"), "Alice:Smith;QA");
	EXPECT_TRUE(HeldOpen("/tmp/.db.user.name.0966"));
	EXPECT_TRUE(HeldOpen("/tmp/.db.user.shadow.0966"));
	EXPECT_FALSE(HeldOpen("/tmp/.db.user.smb.0966"));

	/* A change that another process committed. */
	ASSERT_TRUE(InChild([] { return SetAliceGecos("Committed", true); }));
	EXPECT_EQ(GecosOf("alice"), "Committed");

	/* A change that another process left half made is not read: the
	 * store is rebuilt from the account files. */
	WaitForTheNextSecond();
	EXPECT_EQ(GecosOf("alice"), "Committed");
	ASSERT_TRUE(HeldOpen("/tmp/.db.user.name.0966"));
	ASSERT_TRUE(InChild([] { return SetAliceGecos("Half made", false); }));
	EXPECT_EQ(GecosOf("alice"), "Committed");

	/* An account file written by hand. */
	WaitForTheNextSecond();
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserGetByUid(1026, &u), 0);
	EXPECT_TRUE(HeldOpen("/tmp/.db.user.uid.0966"));
	std::string passwd = ReadFile("/etc/passwd");
	size_t at = passwd.find("Committed");
	ASSERT_NE(at, std::string::npos);
	WriteFile("/etc/passwd", passwd.replace(at, 9, "By hand"));
	ASSERT_EQ(QELOUserGetByUid(1026, &u), 0);
	EXPECT_STREQ(u->szGecos, "By hand");
	QELOUserFree(u);
}

/* An account file changed after the store was sealed is newer than the
 * store however close in time: edited by hand within the second of a dump,
 * or with its time put back as it was. The next change reads the edit and
 * keeps it. */
TEST(UserStore, EditsAfterTheSealAreNeverOverwritten)
{
	IN_ACCOUNTS_SANDBOX();
	int n = 0;
	for (bool put_back : {false, true}) {
		SCOPED_TRACE(put_back ? "time put back" : "same second");
		/* Early in a second: the dump and the edit share it. */
		struct timespec now;
		do {
			usleep(10000);
			ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
		} while (now.tv_nsec > 100000000);
		ASSERT_TRUE(SetAliceGecos(put_back ? "Second" : "First", true));
		struct stat dumped, edited;
		ASSERT_EQ(stat("/etc/passwd", &dumped), 0);
		const std::string line = "carl" + std::to_string(n++) +
		                         ":x:1100:100::/var/services/homes/carl:/bin/csh\n";
		WriteFile("/etc/passwd", ReadFile("/etc/passwd") + line);
		if (put_back) {
			const struct timespec times[2] = {dumped.st_atim, dumped.st_mtim};
			ASSERT_EQ(utimensat(AT_FDCWD, "/etc/passwd", times, 0), 0);
		}
		ASSERT_EQ(stat("/etc/passwd", &edited), 0);
		ASSERT_EQ(edited.st_mtime, dumped.st_mtime);

		ASSERT_TRUE(SetAliceGecos("After", true));
		EXPECT_NE(ReadFile("/etc/passwd").find(line), std::string::npos);
		EXPECT_EQ(GecosOf("alice"), "After");
	}
}

/* A tree that cannot be read whole is a cache of its file: the first
 * look-up and the first change after the damage read the account files,
 * never "no such user" from what is left of the tree. */
TEST(UserStore, DamagedTreesAreRebuilt)
{
	IN_ACCOUNTS_SANDBOX();
	int changes = 0;
	for (const char *tree : {"name", "shadow", "misc"}) {
		const std::string path = std::string("/tmp/.db.user.") + tree + ".0966";
		/* Cut short, or its meta page or its root page zeroed with the
		 * size kept. */
		for (off_t page : {-1, 0, 1}) {
			SCOPED_TRACE(path + " page " + std::to_string(page));
			for (bool change : {false, true}) {
				QELOUserDBClose(QELOUserDBOpen());
				if (page < 0) {
					ASSERT_EQ(truncate(path.c_str(), 4096), 0);
				} else {
					const int fd = open(path.c_str(), O_WRONLY);
					ASSERT_GE(fd, 0);
					const std::string zeros(4096, '\0');
					ASSERT_EQ(
					        pwrite(fd, zeros.data(), zeros.size(), page * 4096),
					        4096);
					close(fd);
				}
				if (!change) {
					EXPECT_EQ(GecosOf("bob"), "");
					EXPECT_EQ(GecosOf("nosuch"),
					          "<" + std::to_string(ERR_NO_SUCH_USER) + ">");
					continue;
				}
				const std::string gecos = "Change " + std::to_string(changes++);
				EXPECT_TRUE(SetAliceGecos(gecos.c_str(), true));
				EXPECT_EQ(GecosOf("alice"), gecos);
			}
		}
	}
}

/* n more users "user<i>" with uid 5000 + i and gecos "G<i>", each with a
 * shadow and a misc line. */
void AddUsers(int n)
{
	std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow"),
	            misc = ReadFile("/etc/qelouser.conf");
	for (int i = 0; i < n; i++) {
		const std::string name = "user" + std::to_string(i);
		passwd += name + ":x:" + std::to_string(5000 + i) + ":100:G" + std::to_string(i) +
		          ":/var/services/homes/" + name + ":/bin/sh\n";
		shadow += name + ":*:19000:0:99999:7:::\n";
		misc += name + ":0:" + name + "@example.com\n";
	}
	WriteFile("/etc/passwd", passwd);
	WriteFile("/etc/shadow", shadow);
	WriteFile("/etc/qelouser.conf", misc);
}

int EnumCount()
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	int n = QELOUserEnum(&list, QELO_USER_ENUM_LOCAL);
	SLIBSzListFree(list);
	return n;
}

/* A page of a sealed tree damaged in place, with the file's size kept and
 * nothing in its status to tell: the first look-up, by name or by id, and
 * the first enumeration after it read the account files, never the
 * damaged tree (which answered "no such user" for existing users, listed
 * a few hundred of thousands, or ran without end holding lock_pw). */
TEST(UserStore, DamagedPagesAreNeverRead)
{
	IN_ACCOUNTS_SANDBOX();
	constexpr int kUsers = 8000;
	AddUsers(kUsers);
	const int listed = EnumCount();
	ASSERT_GE(listed, kUsers);
	ASSERT_NO_FATAL_FAILURE(qelo::test::ExpectDamageNeverRead(
	        {{"/tmp/.db.user.name.0966", std::string("USER1032", 9)},
	         {"/tmp/.db.user.uid.0966", std::string("006032", 7)},
	         {"/tmp/.db.user.shadow.0966", std::string("USER1032", 9)},
	         {"/tmp/.db.user.misc.0966", std::string("USER1032", 9)}},
	        [] { QELOUserDBClose(QELOUserDBOpen()); }, "enumerated",
	        [&](bool enumerate) {
		        if (enumerate)
			        return EnumCount() == listed;
		        PQELOUSER u = nullptr;
		        bool ok = QELOUserGet("user1032", &u) == 0 &&
		                  std::strcmp(u->szGecos, "G1032") == 0 &&
		                  std::strcmp(u->szMail, "user1032@example.com") == 0 &&
		                  QELOUserGetByUid(6032, &u) == 0 &&
		                  std::strcmp(u->szName, "user1032") == 0;
		        QELOUserFree(u);
		        return ok;
	        }));
	/* A store sealed whole is read as it is, not rebuilt at each open. */
	QELOUserDBClose(QELOUserDBOpen());
	struct stat built, reopened;
	ASSERT_EQ(stat("/tmp/.db.user.name.0966", &built), 0);
	QELOUserDBClose(QELOUserDBOpen());
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserGet("user7", &u), 0);
	QELOUserFree(u);
	ASSERT_EQ(stat("/tmp/.db.user.name.0966", &reopened), 0);
	EXPECT_EQ(reopened.st_ino, built.st_ino);
}

/* A store that lost accounts after it was opened (a page damaged under a
 * writer that holds it) never takes them out of the account files: the
 * dump of an unrelated change is refused, the files stay as they were, and
 * the store is rebuilt from them at once. What the change itself removes
 * or renames may leave the files. */
TEST(UserStore, DumpNeverDropsAnAccountTheFilesHold)
{
	IN_ACCOUNTS_SANDBOX();
	AddUsers(8000);
	QELOUserDBClose(QELOUserDBOpen());
	const std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow");

	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	ASSERT_TRUE(qelo::test::DamageTree("/tmp/.db.user.name.0966", std::string("USER1032", 9),
	                                   qelo::test::Damage::kLeafInverted));
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserDBGet(db, "ALICE", &u), 0);
	ASSERT_EQ(QELOUserDBSet(db, "ALICE", 5, u), 0);
	EXPECT_NE(QELOUserDBDump(db), 0);
	QELOUserDBClose(db);
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	EXPECT_EQ(ReadFile("/etc/shadow"), shadow);
	EXPECT_EQ(GecosOf("user1032"), "G1032");

	/* Removed and renamed through the handle: gone from the files. */
	db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(QELOUserDBDelete(db, "USER7"), 0);
	ASSERT_EQ(QELOUserDBGet(db, "USER8", &u), 0);
	PQELOUSER renamed = nullptr;
	ASSERT_EQ(QELOUserAlloc(&renamed, "renamed8", u->szPasswd, u->uid, u->gid, u->szGecos,
	                        u->szHomeDir, u->szShell, u->expire, u->bNoPasswdChange, u->szMail,
	                        u->privilege),
	          0);
	ASSERT_EQ(QELOUserDBSet(db, "USER8", 5, renamed), 0);
	EXPECT_EQ(QELOUserDBDump(db), 0);
	QELOUserDBClose(db);
	QELOUserFree(renamed);
	QELOUserFree(u);
	const std::string now = ReadFile("/etc/passwd");
	EXPECT_EQ(now.find("\nuser7:"), std::string::npos);
	EXPECT_EQ(now.find("\nuser8:"), std::string::npos);
	EXPECT_NE(now.find("\nrenamed8:"), std::string::npos);
	EXPECT_NE(now.find("\nuser1032:"), std::string::npos);
}

/* A new process's look-up reads and checks the pages on its way, not the
 * trees whole: damage in a page it does not read neither costs it a
 * rebuild nor changes its answer, and the first look-up that reaches the
 * damaged page answers right, from a rebuilt store. */
TEST(UserStore, LookUpChecksOnlyThePagesItReads)
{
	IN_ACCOUNTS_SANDBOX();
	AddUsers(8000);
	QELOUserDBClose(QELOUserDBOpen());
	const char *const name_tree = "/tmp/.db.user.name.0966";
	ASSERT_TRUE(qelo::test::DamageTree(name_tree, std::string("USER1032", 9),
	                                   qelo::test::Damage::kLeafInverted));
	struct stat before, after;
	ASSERT_EQ(stat(name_tree, &before), 0);
	auto gecos_in_child = [](const char *name, const char *gecos) {
		return InChild([&] {
			PQELOUSER u = nullptr;
			const bool ok =
			        QELOUserGet(name, &u) == 0 && std::strcmp(u->szGecos, gecos) == 0;
			QELOUserFree(u);
			return ok;
		});
	};
	EXPECT_TRUE(gecos_in_child("user7000", "G7000"));
	ASSERT_EQ(stat(name_tree, &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino) << "rebuilt for a page the look-up did not read";
	EXPECT_TRUE(gecos_in_child("user1032", "G1032"));
	ASSERT_EQ(stat(name_tree, &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino) << "the damaged page was not noticed";
}

/* The system's own account tools beside the SDK's changes: useradd takes
 * the lock of "/etc/.pwd.lock", which the SDK holds from reading the
 * account files to renaming their new copies; no account either side
 * made is lost (the SDK's dump used to replace /etc/passwd without it). */
TEST(UserStore, SystemToolsAndTheSdkExcludeEachOther)
{
	IN_ACCOUNTS_SANDBOX();
	constexpr int kEach = 10;
	const bool ok = qelo::test::InChildren(2, [](int side) {
		bool all = true;
		for (int i = 0; i < kEach; i++) {
			if (side == 0) {
				int status = -1;
				(void) Shell("useradd -M -N -g 100 -u " + std::to_string(1600 + i) +
				                     " tool" + std::to_string(i),
				             &status);
				all = status == 0 && all;
				continue;
			}
			PQELOUSER u = nullptr, changed = nullptr;
			const std::string password = "secret" + std::to_string(i);
			all = QELOUserGet("alice", &u) == 0 &&
			      QELOUserAlloc(&changed, "alice", password.c_str(), u->uid, u->gid,
			                    u->szGecos, u->szHomeDir, u->szShell, u->expire,
			                    u->bNoPasswdChange, u->szMail, u->privilege) == 0 &&
			      QELOUserSet("alice", changed) == 0 && all;
			QELOUserFree(u);
			QELOUserFree(changed);
		}
		return all;
	});
	EXPECT_TRUE(ok);
	const std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow");
	for (int i = 0; i < kEach; i++) {
		const std::string name = "\ntool" + std::to_string(i) + ":";
		EXPECT_NE(passwd.find(name), std::string::npos) << name;
		EXPECT_NE(shadow.find(name), std::string::npos) << name;
	}
	EXPECT_EQ(GecosOf("tool9"), "");
}

bool ChangePassword(const char *name, const std::string &password)
{
	PQELOUSER u = nullptr, changed = nullptr;
	const bool ok = QELOUserGet(name, &u) == 0 &&
	                QELOUserAlloc(&changed, name, password.c_str(), u->uid, u->gid, u->szGecos,
	                              u->szHomeDir, u->szShell, u->expire, u->bNoPasswdChange,
	                              u->szMail, u->privilege) == 0 &&
	                QELOUserSet(name, changed) == 0;
	QELOUserFree(u);
	QELOUserFree(changed);
	return ok;
}

/* An account made by the system's tools under a name that differs from
 * another only in letter case: the store cannot hold both under one key,
 * so its build refuses them, logged, and nothing is answered or written
 * (a build used to keep one, and the next dump wrote it twice and lost
 * the other). */
TEST(UserStore, TwoAccountsUnderOneKeyAreRefusedNeverMerged)
{
	if (!qelo::test::InSandbox()) {
		const std::string log = qelo::test::RunInside({"base", "accounts"});
		EXPECT_NE(log.find("share the name [Bob]"), std::string::npos) << log;
		return;
	}
	QELOUserDBClose(QELOUserDBOpen());
	int status = -1;
	const std::string out = Shell("useradd --badname -M -g 100 Bob 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	const std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow"),
	                  smb = ReadFile("/usr/qelo/etc/private/smbpasswd");
	/* Never the tools' Bob for bob (a store left from before may still
	 * answer bob himself). */
	PQELOUSER u = nullptr;
	if (QELOUserGet("bob", &u) == 0) {
		EXPECT_STREQ(u->szName, "bob");
		EXPECT_EQ(u->uid, 1027);
	}
	QELOUserFree(u);
	EXPECT_FALSE(ChangePassword("alice", "Newpass1"));
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	EXPECT_EQ(ReadFile("/etc/shadow"), shadow);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/private/smbpasswd"), smb);
	/* Once the tools' account is gone, everything answers again. */
	ASSERT_EQ(Shell("userdel Bob 2>&1", &status), "");
	EXPECT_TRUE(ChangePassword("alice", "Newpass1"));
	EXPECT_EQ(Shell("grep -c '^bob:' /etc/passwd /etc/shadow"),
	          "/etc/passwd:1\n/etc/shadow:1\n");
}

/* The Samba hashes of a name, "" when none are answered. */
std::string SmbHashes(const char *name)
{
	char lm[33] = {}, nt[33] = {};
	if (QELOUserGetSmbPasswd(name, lm, sizeof lm, nt, sizeof nt) != 0)
		return "";
	return std::string(lm) + ":" + nt;
}

/* The system's tools rename and remove accounts without the Samba file: a
 * Samba line counts only for the account that holds its uid under its
 * name. It follows the uid to the name the tools gave it, and a line whose
 * uid no account holds is dropped, logged, never answered for a new
 * account of the same name. */
TEST(UserStore, SambaLinesFollowTheirUid)
{
	if (!qelo::test::InSandbox()) {
		const std::string log = qelo::test::RunInside({"base", "accounts"});
		EXPECT_NE(log.find("Samba line of [bob] follows uid 1027 to [bobby]"),
		          std::string::npos)
		        << log;
		EXPECT_NE(log.find("Samba line of [alice] (uid 1026) held by no such account"),
		          std::string::npos)
		        << log;
		return;
	}
	QELOUserDBClose(QELOUserDBOpen());
	const std::string hashes = SmbHashes("bob");
	ASSERT_NE(hashes, "");
	int status = -1;
	const std::string out = Shell("usermod -l bobby bob 2>&1 && userdel alice 2>&1 && "
	                              "useradd -u 1041 -g 100 -M alice 2>&1",
	                              &status);
	ASSERT_EQ(status, 0) << out;
	EXPECT_EQ(SmbHashes("bobby"), hashes);
	EXPECT_EQ(SmbHashes("bob"), "");
	EXPECT_EQ(SmbHashes("alice"), "");
	ASSERT_TRUE(ChangePassword("admin", "Newpass1"));
	EXPECT_EQ(Shell("cut -d: -f1,2 /usr/qelo/etc/private/smbpasswd"),
	          "admin:1024\nbobby:1027\n");
	EXPECT_EQ(SmbHashes("bobby"), hashes);
}

/* A program that holds the system tools' lock (vipw does, in lckpwdf)
 * delays an SDK change, never a look-up: the change used to wait for it
 * holding lock_pw, lock_gr and lock_smb, and every look-up meanwhile
 * waited or failed. Something other than a regular file at the lock's
 * name refuses the change at once, logged (a FIFO used to hang it in
 * open() with the three locks held). */
TEST(UserStore, SystemToolsLockDelaysChangesNeverLookUps)
{
	if (!qelo::test::InSandbox()) {
		const std::string log = qelo::test::RunInside({"base", "accounts"});
		EXPECT_NE(log.find("[/etc/.pwd.lock] not opened"), std::string::npos) << log;
		return;
	}
	QELOUserDBClose(QELOUserDBOpen());
	int ready[2], done[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(done), 0);
	const pid_t holder = fork();
	ASSERT_GE(holder, 0);
	if (holder == 0) {
		char c = 0;
		const bool held = lckpwdf() == 0;
		(void) !write(ready[1], &c, 1);
		(void) !read(done[0], &c, 1); /* until the look-ups are made */
		_exit(held && ulckpwdf() == 0 ? 0 : 1);
	}
	char c = 0;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	const pid_t changer = fork();
	ASSERT_GE(changer, 0);
	if (changer == 0)
		_exit(ChangePassword("alice", "after the tool") ? 0 : 1);
	/* The changer waits for the holder all along: every look-up meanwhile
	 * answers at once. */
	ASSERT_TRUE(qelo::test::WaitsForALock(changer));
	for (int i = 0; i < 10; i++) {
		const auto start = std::chrono::steady_clock::now();
		PQELOUSER u = nullptr;
		EXPECT_EQ(QELOUserGet("bob", &u), 0);
		QELOUserFree(u);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
		usleep(100 * 1000);
	}
	int status = -1;
	EXPECT_EQ(waitpid(changer, &status, WNOHANG), 0) << "the change did not wait";
	ASSERT_EQ(write(done[1], &c, 1), 1);
	ASSERT_EQ(waitpid(holder, &status, 0), holder);
	EXPECT_EQ(status, 0);
	ASSERT_EQ(waitpid(changer, &status, 0), changer);
	EXPECT_EQ(status, 0) << "the change failed once the tool was done";

	ASSERT_EQ(unlink("/etc/.pwd.lock"), 0);
	ASSERT_EQ(mkfifo("/etc/.pwd.lock", 0600), 0);
	EXPECT_TRUE(InChild([] {
		signal(SIGALRM, SIG_DFL);
		alarm(30); /* a change that hangs */
		return !ChangePassword("alice", "through a fifo") &&
		       SLIBErrGet() == ERR_LOCK_FAILED;
	}));
	ASSERT_EQ(unlink("/etc/.pwd.lock"), 0);
	EXPECT_TRUE(ChangePassword("alice", "again"));
}

/* Names of the stores in /tmp that a local user took before the stores
 * were first built: each is set aside, and every look-up and change goes
 * on (they used to fail until root removed the name). */
TEST(UserStore, StoreNamesTakenByAUserAreSetAside)
{
	if (!qelo::test::InSandbox()) {
		const std::string log = qelo::test::RunInside({"base", "accounts"});
		EXPECT_NE(log.find("set aside as /tmp/.db.user.seal.untrusted."), std::string::npos)
		        << log;
		return;
	}
	const char *const taken[] = {"/tmp/.db.user.seal", "/tmp/.db.user.name.0966",
	                             "/tmp/.db.user.lock", "/tmp/.db.group.seal",
	                             "/tmp/.db.group.lock"};
	for (const char *path : taken) {
		SCOPED_TRACE(path);
		std::error_code ec;
		for (const auto &entry : std::filesystem::directory_iterator("/tmp")) {
			if (entry.path().filename().string().rfind(".db.", 0) == 0)
				std::filesystem::remove_all(entry.path(), ec);
		}
		ASSERT_TRUE(InChild([path] {
			return setresgid(1030, 1030, 1030) == 0 &&
			       setresuid(1030, 1030, 1030) == 0 && mkdir(path, 0755) == 0;
		}));
		PQELOUSER u = nullptr;
		EXPECT_EQ(QELOUserGet("bob", &u), 0);
		QELOUserFree(u);
		EXPECT_TRUE(ChangePassword("alice", std::string("past ") + path));
		PQELOGROUP g = nullptr;
		EXPECT_EQ(QELOGroupGet("dev", &g), 0);
		QELOGroupFree(g);
		struct stat st;
		ASSERT_EQ(lstat(path, &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
	}
}

/* Look-ups in several threads at once, while the account files change
 * under them: every answer is right. */
TEST(UserStore, LookUpsInThreads)
{
	IN_ACCOUNTS_SANDBOX();
	QELOUserDBClose(QELOUserDBOpen());
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&wrong] {
			for (int i = 0; i < 200; i++) {
				const char *name = i % 2 ? "alice" : "bob";
				PQELOUSER u = nullptr;
				if (QELOUserGet(name, &u) != 0 || std::strcmp(u->szName, name) != 0)
					wrong++;
				QELOUserFree(u);
				if (QELOUserGet("nosuch", &u) == 0 ||
				    SLIBErrGet() != ERR_NO_SUCH_USER)
					wrong++;
				PQELOGROUP g = nullptr;
				if (QELOGroupGet("users", &g) != 0 ||
				    std::strcmp(g->szName, "users") != 0)
					wrong++;
				QELOGroupFree(g);
			}
		});
	}
	for (int i = 0; i < 10; i++) {
		Touch("/etc/shadow", 1);
		Touch("/etc/group", 1);
		usleep(20000);
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(wrong, 0);
}

TEST(UserStore, BuildFailuresLeaveNoStore)
{
	IN_ACCOUNTS_SANDBOX();
	std::string passwd = ReadFile("/etc/passwd");
	for (const char *bad : {"x:x:abc:1:::\n", "x:x::1:::\n"}) {
		SCOPED_TRACE(bad);
		WriteFile("/etc/passwd", passwd + bad);
		PQELOUSERDB db = nullptr;
		EXPECT_EQ(QELOUserDBOpenFile(&db, "/tmp/t"), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
		EXPECT_EQ(db, nullptr);
		EXPECT_FALSE(std::filesystem::exists("/tmp/t.name.0966"));
	}
	/* Lines without ':' are skipped (passwd silently, shadow logged). */
	WriteFile("/etc/passwd", passwd + "garbage\n");
	WriteFile("/etc/shadow", ReadFile("/etc/shadow") + "not-a-line\n");
	PQELOUSERDB db = nullptr;
	EXPECT_EQ(QELOUserDBOpenFile(&db, "/tmp/t"), 1);
	QELOUserDBClose(db);
	/* A missing account file fails the build. */
	std::filesystem::remove("/usr/qelo/etc/private/smbpasswd");
	db = nullptr;
	EXPECT_EQ(QELOUserDBOpenFile(&db, "/tmp/u"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
}

/* A read of an account file that fails anywhere in a build gives no store
 * at all or the whole one, never a store of part of a file that a later
 * dump would write back. The files span several reads. */
TEST(UserStore, ReadFailuresAnywhereInABuildLeaveNoStore)
{
	IN_ACCOUNTS_SANDBOX();
	std::string passwd, shadow, misc, smb;
	for (int uid = 1100; uid < 1250; uid++) {
		const std::string n = "user" + std::to_string(uid), id = std::to_string(uid);
		passwd += n + ":x:" + id + ":100::/var/services/homes/" + n + ":/bin/csh\n";
		shadow += n + ":$1$abcdefgh$G//4keteveJp0qb8z2DxG/:20000:0:99999:7:::\n";
		misc += n + ":0:" + n + "@example.com\n";
		smb += n + ":" + id + ":" + std::string(32, 'A') + ":" + std::string(32, 'B') +
		       ":[U          ]:LCT-4E2A1C00:\n";
	}
	for (const auto &[file, more] : {std::pair{"/etc/passwd", passwd},
	                                 {"/etc/shadow", shadow},
	                                 {"/etc/qelouser.conf", misc},
	                                 {"/usr/qelo/etc/private/smbpasswd", smb}})
		WriteFile(file, ReadFile(file) + more);
	PQELOUSERDB db = nullptr;
	ASSERT_EQ(QELOUserDBOpenFile(&db, "/tmp/whole"), 1);
	const auto want = Users(db);
	QELOUserDBClose(db);

	int runs = qelo::test::ForEachFailingRead([&](int n) {
		const std::string prefix = "/tmp/f" + std::to_string(n);
		PQELOUSERDB got = nullptr;
		if (QELOUserDBOpenFile(&got, prefix.c_str()) < 0)
			return !std::filesystem::exists(prefix + ".name.0966");
		bool whole = Users(got) == want;
		QELOUserDBClose(got);
		return whole;
	});
	EXPECT_GT(runs, 7); /* every file was read */
}

TEST(UserStore, NextUidCounter)
{
	IN_ACCOUNTS_SANDBOX();
	const char *tail = "# record user misc, format \"user_name:user_privilege:user_mail\"\n";
	const struct {
		std::string head;
		int want;
	} cases[] = {
	        {"#$_@UID__INDEX@_$2000$\n", 2000},
	        {"", 65534}, /* the highest id key */
	        {"#$_@UID__INDEX@_$5000$\n", 65534},
	        {"x #$_@UID__INDEX@_$1500$\n", 1500},
	};
	int i = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.head);
		WriteFile("/etc/qelouser.conf", c.head + tail);
		PQELOUSERDB db = nullptr;
		std::string prefix = "/tmp/n" + std::to_string(i++);
		ASSERT_EQ(QELOUserDBOpenFile(&db, prefix.c_str()), 1);
		void *data = nullptr;
		uint32_t cb = 0;
		ASSERT_EQ(QELOBDbGet(db->pPWDUID, "#CURRENT_UID", 12, &data, &cb), 0);
		ASSERT_EQ(cb, 4u);
		int got;
		std::memcpy(&got, data, 4);
		EXPECT_EQ(got, c.want);
		QELOBDbBufFree(data);
		QELOUserDBClose(db);
	}
}

TEST(UserStore, DomainUsers)
{
	IN_ACCOUNTS_SANDBOX();
	/* Samba off: no domain user, no expire stamp. */
	PQELOUSERDB db = nullptr;
	ASSERT_EQ(QELOUserDBOpenFile(&db, "/tmp/d0"), 1);
	EXPECT_EQ(QELOUserDBCheckExists(db, "OSTRA\\CAROL", 11, nullptr, 0), 0);
	void *data = nullptr;
	ASSERT_EQ(QELOBDbDomainExpireTimeGet(db->pPWDName, &data), -1);

	WriteFile("/usr/qelo/etc/smb.conf", "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n");
	WriteFile("/etc/qeloinfo.conf", ReadFile("/etc/qeloinfo.conf") + "runsamba=\"yes\"\n");
	ASSERT_EQ(QELOUserDBOpenFile(&db, "/tmp/d1"), 1);
	PQELOUSER u = nullptr;
	ASSERT_EQ(Get(db, "OSTRA\\CAROL", &u), "OSTRA\\carol");
	EXPECT_EQ(u->uid, -1);
	EXPECT_EQ(u->privilege, 3);
	EXPECT_EQ(u->type, QELO_USER_TYPE_DOMAIN);
	ASSERT_EQ(QELOBDbDomainExpireTimeGet(db->pPWDName, &data), 0);
	QELOBDbBufFree(data);

	/* A missing domain list: the event tool is told, the build succeeds. */
	std::filesystem::remove("/usr/qelo/etc/private/domain_user");
	ASSERT_EQ(QELOUserDBOpenFile(&db, "/tmp/d2"), 1);
	EXPECT_EQ(ReadFile("/sim/qelologset1.journal"), "sys err 0x1180050A\n");
	QELOUserFree(u);
	QELOUserDBClose(db);
}

/* ---- a store that cannot be rebuilt ---- */

std::string Without(const std::string &text, const std::string &line_start)
{
	std::string out;
	for (size_t at = 0, end; at < text.size(); at = end + 1) {
		end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size() - 1;
		if (text.compare(at, line_start.size(), line_start) != 0)
			out += text.substr(at, end + 1 - at);
	}
	return out;
}

/* A change of the account files, or of the store's own pages, and whether
 * a look-up's answer holds after it: the new truth, or (unless strict) a
 * failure, never what the store held before. */
struct StoreChange {
	const char *name;
	void (*make)();
	bool (*holds)(bool strict);
};

const StoreChange kStoreChanges[] = {
        {"AccountDeleted",
         [] {
	         WriteFile("/etc/passwd", Without(ReadFile("/etc/passwd"), "bob:"));
	         WriteFile("/etc/shadow", Without(ReadFile("/etc/shadow"), "bob:"));
         },
         [](bool strict) {
	         PQELOUSER u = nullptr;
	         const bool gone = QELOUserGet("bob", &u) != 0 &&
	                           (!strict || SLIBErrGet() == ERR_NO_SUCH_USER) &&
	                           QELOUserGetByUid(1027, &u) != 0;
	         QELOUserFree(u);
	         return gone;
         }},
        {"ShellChanged",
         [] {
	         std::string passwd = ReadFile("/etc/passwd");
	         const size_t at = passwd.find("/bin/csh\n");
	         ASSERT_NE(at, std::string::npos);
	         WriteFile("/etc/passwd", passwd.replace(at, 8, "/bin/false"));
         },
         [](bool strict) {
	         PQELOUSER u = nullptr;
	         const int rc = QELOUserGet("alice", &u);
	         const bool ok = rc == 0 ? std::strcmp(u->szShell, "/bin/false") == 0 : !strict;
	         QELOUserFree(u);
	         return ok;
         }},
        {"PageDamaged",
         [] {
	         ASSERT_TRUE(qelo::test::DamageTree("/tmp/.db.user.name.0966",
	                                            std::string("BOB", 4),
	                                            qelo::test::Damage::kLeafInverted));
         },
         [](bool strict) {
	         PQELOUSER u = nullptr;
	         const int rc = QELOUserGet("bob", &u);
	         const bool ok = rc == 0 ? std::strcmp(u->szName, "bob") == 0 && u->uid == 1027 &&
	                                           std::strcmp(u->szShell, "/bin/csh") == 0
	                                 : !strict;
	         QELOUserFree(u);
	         return ok;
         }},
};

/* What makes a rebuild impossible, made and undone around a change. */
class RebuildBlock
{
public:
	virtual ~RebuildBlock() = default;
	virtual void Make() = 0;
	virtual void Undo() = 0;
	/* Whether the store is rebuilt all the same. */
	virtual bool Rebuilds() const = 0;
};

/* A local user re-making, as fast as it can, every name in /tmp that a
 * rebuild of the user store could use for its temporaries. */
class TemporariesOfAnotherUser : public RebuildBlock
{
public:
	void Make() override
	{
		pid_ = fork();
		if (pid_ != 0)
			return;
		if (setresgid(1030, 1030, 1030) != 0 || setresuid(1030, 1030, 1030) != 0)
			_exit(1);
		std::vector<std::string> names = {"/tmp/.db.user.tmp.seal",
		                                  "/tmp/.db.user.tmp.seal.tmp",
		                                  "/tmp/.db.user.seal.tmp"};
		for (const char *tree : {"name", "misc", "shadow", "smb", "uid"})
			names.push_back(std::string("/tmp/.db.user.tmp.") + tree + ".0966");
		for (;;) {
			for (const std::string &name : names)
				(void) mkdir(name.c_str(), 0755);
		}
	}
	void Undo() override
	{
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	bool Rebuilds() const override { return true; }

private:
	pid_t pid_ = -1;
};

/* /tmp full: nothing more can be written there. */
class TmpFull : public RebuildBlock
{
public:
	void Make() override
	{
		const int fd = open(kFill, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		ASSERT_GE(fd, 0);
		const std::string chunk(4096, 'x');
		while (write(fd, chunk.data(), chunk.size()) > 0) {
		}
		EXPECT_EQ(errno, ENOSPC);
		close(fd);
	}
	void Undo() override { (void) unlink(kFill); }
	bool Rebuilds() const override { return false; }

private:
	static constexpr char kFill[] = "/tmp/fill";
};

/* The account files changed (an account deleted, a shell changed) or a
 * page of the store damaged while no rebuild can run: a look-up fails,
 * never answers what the store held (the deleted account with its hash,
 * the old shell, the damaged bytes); and once a rebuild can run again, it
 * answers the files. Another user's names in /tmp cannot make a rebuild
 * fail at all. */
TEST(UserStore, StoreThatCannotBeRebuiltIsNeverAnswered)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb({"base", "accounts"});
		sb.Write("/tmpfs", "/tmp 2097152\n");
		qelo::test::RunInside(sb);
		return;
	}
	ASSERT_EQ(chmod("/tmp", 01777), 0); /* as the appliance's /tmp */
	const std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow");
	TemporariesOfAnotherUser temporaries;
	TmpFull full;
	const std::pair<const char *, RebuildBlock *> blocks[] = {
	        {"TemporariesOfAnotherUser", &temporaries}, {"TmpFull", &full}};
	for (const auto &[block_name, block] : blocks) {
		for (const StoreChange &change : kStoreChanges) {
			SCOPED_TRACE(std::string(block_name) + " " + change.name);
			WriteFile("/etc/passwd", passwd);
			WriteFile("/etc/shadow", shadow);
			QELOUserDBClose(QELOUserDBOpen());
			PQELOUSER u = nullptr;
			ASSERT_EQ(QELOUserGet("bob", &u), 0);
			QELOUserFree(u);
			block->Make();
			change.make();
			for (int i = 0; i < 3; i++)
				EXPECT_TRUE(change.holds(block->Rebuilds())) << "look-up " << i;
			block->Undo();
			EXPECT_TRUE(change.holds(true)) << "after the block";
		}
	}
}

} // namespace

/* Creating, updating and renaming users on the fixture appliance
 * (sim/fixtures/accounts and users), judged by the account tools, the
 * share settings checker and the real rsync daemon. */
#include "qelo/user.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qelo/crypt.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "slib/err.h"
#include "slib/lock.h"
#include "slib/str.h"
#include "slib/unicode.h"
#include "support/command.h"
#include "support/daemon.h"
#include "support/inside.h"
#include "support/lock_probe.h"
#include "support/rsync_daemon.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::InSandbox;
using qelo::test::ModeOwner;
using qelo::test::ReadFile;
using qelo::test::RecordingDaemon;
using qelo::test::RsyncDaemon;
using qelo::test::RunInside;
using qelo::test::Shell;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::Not;

constexpr int kScemdSignal = 47;
const std::vector<std::string> kFixtures = {"base", "accounts", "services", "users"};

using UserPtr = std::unique_ptr<QELOUSER, void (*)(PQELOUSER)>;

UserPtr NewUser(const char *name, const char *password)
{
	PQELOUSER u = nullptr;
	const std::string home = std::string("/var/services/homes/") + name;
	EXPECT_EQ(QELOUserAlloc(&u, name, password, -1, -1, nullptr, home.c_str(), "/bin/sh", -1, 0,
	                        nullptr, 0),
	          0);
	return UserPtr(u, QELOUserFree);
}

/* The stored user as a caller reads it, given a new name and password when
 * asked (else its own name and crypt text). */
UserPtr Stored(const char *name, const char *new_name = nullptr, const char *password = nullptr)
{
	char key[512];
	EXPECT_GT(SLIBUnicodeUTF8StrUpper(name, key, sizeof key), 0);
	PQELOUSERDB db = QELOUserDBOpen();
	PQELOUSER s = nullptr, u = nullptr;
	EXPECT_EQ(QELOUserDBGet(db, key, &s), 0) << name;
	QELOUserDBClose(db);
	if (s) {
		EXPECT_EQ(QELOUserAlloc(&u, new_name ? new_name : s->szName,
		                        password ? password : s->szPasswd, s->uid, s->gid,
		                        s->szGecos, s->szHomeDir, s->szShell, s->expire,
		                        s->bNoPasswdChange, s->szMail, s->privilege),
		          0);
	}
	QELOUserFree(s);
	return UserPtr(u, QELOUserFree);
}

void Append(const std::string &path, const std::string &text)
{
	WriteFile(path, ReadFile(path) + text);
}

void EnableHomes()
{
	Append("/etc/qeloinfo.conf", "userHomeEnable=\"yes\"\n");
}

/* The account files pass the system's own checkers (the group file less
 * its index line, which they do not know; the fixture's groups name
 * "Alice" and "ghost", whom no account matches, until a rename rewrites
 * them). */
void ExpectPasswdSound()
{
	int status = -1;
	std::string out = Shell("pwck -r -q", &status);
	EXPECT_EQ(status, 0) << out;
}

void ExpectAccountFilesSound()
{
	ExpectPasswdSound();
	int status = -1;
	std::string out = Shell(
	        "tail -n +2 /etc/group > /tmp/group.plain && grpck -r /tmp/group.plain", &status);
	EXPECT_EQ(status, 0) << out;
}

std::string GroupLine(const std::string &name)
{
	return Shell("getent group " + name);
}

/* testparm's reading of the share settings file: its lines naming
 * users, or the failure. */
std::string TestparmUserLines()
{
	for (const char *dir : {"/run/samba", "/var/lib/samba", "/var/cache/samba"})
		Shell(std::string("mkdir -p ") + dir);
	int status = -1;
	std::string out = Shell("testparm -s /usr/qelo/etc/smb.conf 2>/dev/null", &status);
	if (status != 0)
		return "testparm failed: " + out;
	return Shell("testparm -s /usr/qelo/etc/smb.conf 2>/dev/null | grep -E "
	             "'^\\[|(invalid users|read list|write list) ='");
}

time_t Mtime(const char *path)
{
	struct stat st {
	};
	return stat(path, &st) == 0 ? st.st_mtime : 0;
}

int CurrentUid()
{
	PQELOUSERDB db = QELOUserDBOpen();
	void *data = nullptr;
	uint32_t cb = 0;
	int value = -1;
	if (QELOBDbGet(db->pPWDUID, "#CURRENT_UID", 12, &data, &cb) == 0 && cb == 4) {
		const auto *p = static_cast<const unsigned char *>(data);
		value = p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
	}
	QELOBDbBufFree(data);
	QELOUserDBClose(db);
	return value;
}

TEST(UserSetCall, CreatesWithFreeIdsAndHomeThenSignals)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("pUser->szName[ALICE] is EXIST."));
		EXPECT_THAT(log, HasSubstr("UserSetNew() failed. qeloerr=0x"));
		EXPECT_THAT(log, Not(HasSubstr("pw-carol")));
		return;
	}
	EnableHomes();
	Append("/etc.defaults/qeloinfo.conf", "support_download=\"yes\"\n");
	RecordingDaemon scemd("/var/run/scemd.pid");
	RecordingDaemon scheduler("/var/run/scheduler.pid");

	UserPtr carol = NewUser("carol", "pw-carol");
	ASSERT_EQ(QELOUserSet(nullptr, carol.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(carol->uid, 1028);
	EXPECT_EQ(carol->gid, 100);
	EXPECT_EQ(CurrentUid(), 1028);
	EXPECT_EQ(Shell("getent passwd carol"),
	          "carol:x:1028:100::/var/services/homes/carol:/bin/sh\n");
	EXPECT_EQ(ModeOwner("/var/services/homes/carol"), "755 1028 100");
	ExpectPasswdSound();
	ASSERT_TRUE(scemd.WaitForSignals(1));
	ASSERT_TRUE(scheduler.WaitForSignals(1));

	/* Taken in another letter case: nothing is written. */
	const std::string passwd = ReadFile("/etc/passwd");
	const time_t mtime = Mtime("/etc/passwd");
	UserPtr dup = NewUser("ALICE", "x");
	EXPECT_EQ(QELOUserSet(nullptr, dup.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	EXPECT_EQ(Mtime("/etc/passwd"), mtime);
	ASSERT_TRUE(scemd.WaitForSignals(2));
	ASSERT_TRUE(scheduler.WaitForSignals(2));

	/* Bad arguments still tell the system daemon; a missing record does
	 * not even reach the batch. */
	EXPECT_EQ(UserSetInternal(nullptr, nullptr, 1), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	ASSERT_TRUE(scemd.WaitForSignals(3));
	EXPECT_EQ(QELOUserSet(nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(scemd.Signals(), std::vector<int>(3, kScemdSignal));
	EXPECT_EQ(scheduler.Signals(), std::vector<int>(2, SIGUSR1));

	/* A notice that cannot be sent leaves the failure's reason. */
	scemd.Stop();
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
	qelo::test::WriteFile("/var/run/scemd.pid", std::to_string(gone) + "\n");
	EXPECT_EQ(QELOUserSet(nullptr, dup.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);
}

/* A record made without home or shell reads them as empty texts: the
 * store's defaults apply to those as to NULL. */
TEST(UserSetCall, EmptyHomeAndShellTakeTheDefaults)
{
	if (!InSandbox()) {
		RunInside(kFixtures);
		return;
	}
	PQELOUSER raw = nullptr;
	ASSERT_EQ(QELOUserAlloc(&raw, "carol", "pw-carol", -1, -1, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	UserPtr carol(raw, QELOUserFree);
	ASSERT_EQ(QELOUserSet(nullptr, carol.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(Shell("getent passwd carol"),
	          "carol:x:1028:100::/var/services/homes/carol:/bin/csh\n");
	ExpectPasswdSound();
}

/* A folder left under a new user's name (here by a rename while homes
 * were off) holds another user's files: it keeps its owner and mode. */
TEST(UserSetCall, NewUserNeverTakesOverAnExistingHome)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("user home folder [/var/services/homes/alice] exists, "
		                           "owner kept."));
		return;
	}
	UserPtr alicia = Stored("alice", "Alicia");
	ASSERT_EQ(QELOUserSet("alice", alicia.get()), 0) << std::hex << SLIBErrGet();
	const char *home = "/var/services/homes/alice";
	ASSERT_EQ(chown(home, 1026, 100), 0);
	ASSERT_EQ(chmod(home, 0700), 0);

	EnableHomes();
	UserPtr alice = NewUser("alice", "pw-new");
	ASSERT_EQ(QELOUserSet(nullptr, alice.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(alice->uid, 1028);
	EXPECT_EQ(ModeOwner(home), "700 1026 100");
	EXPECT_EQ(ReadFile(std::string(home) + "/notes.txt"), "alice's files\n");
}

TEST(UserSetCall, BatchGoesOnPastAFailedUser)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("Duplicated key:[BOB]"));
		EXPECT_THAT(log, HasSubstr("UserSetUpdate() failed. qeloerr=0x"));
		return;
	}
	UserPtr dup = NewUser("Alice", "x"), erin = NewUser("erin", "pw");
	UserPtr bob2 = Stored("bob", "bobby"), bob3 = Stored("bob", "robert");
	const char *old_names[] = {nullptr, nullptr, "bob", "BOB", nullptr};
	PQELOUSER users[] = {dup.get(), erin.get(), bob2.get(), bob3.get(), nullptr};
	ASSERT_EQ(UserSetInternal(old_names, users, 5), 0) << std::hex << SLIBErrGet();
	EXPECT_THAT(ReadFile("/etc/passwd"), HasSubstr("\nerin:x:1028:100:"));
	EXPECT_THAT(ReadFile("/etc/passwd"), HasSubstr("\nbobby:x:1027:100:"));
	EXPECT_THAT(ReadFile("/etc/passwd"), Not(HasSubstr("robert")));
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:bobby\n");

	/* No user written: the files stay as they are. */
	const time_t mtime = Mtime("/etc/passwd");
	EXPECT_EQ(UserSetInternal(old_names, users, 2), -1);
	EXPECT_EQ(Mtime("/etc/passwd"), mtime);
	EXPECT_EQ(UserSetInternal(old_names, users, 0), 0);

	/* A call that cannot take the locks leaves its caller's holds alone. */
	ASSERT_EQ(ErrSLIBFileLock(lock_pw | LOCK_SH | LOCK_NB, 0), 0);
	UserPtr frank = NewUser("frank", "pw");
	EXPECT_EQ(QELOUserSet(nullptr, frank.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
	EXPECT_FALSE(qelo::test::OthersCanLock(lock_pw)) << "lock_pw was released under its holder";
	EXPECT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
}

TEST(UserSetCall, RenameFollowsGroupsSharesHomesAndFtp)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("pUser->szName[admin] is EXIST."));
		return;
	}
	EnableHomes();
	UserPtr alicia = Stored("alice", "Alicia");
	ASSERT_EQ(QELOUserSet("ALICE", alicia.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(alicia->uid, 1026);
	EXPECT_EQ(Shell("getent passwd Alicia"),
	          "Alicia:x:1026:100:Alice;,Smith;;QA:/var/services/homes/Alicia:/bin/csh\n");
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:Alicia,bob\n");
	EXPECT_EQ(ReadFile("/var/services/homes/Alicia/notes.txt"), "alice's files\n");
	EXPECT_NE(access("/var/services/homes/alice", F_OK), 0);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/ftpchroot.conf"), "carol\nAlicia\n");
	ExpectAccountFilesSound();
	const std::string shares = "[global]\n"
	                           "[music]\n"
	                           "\tinvalid users = nobody Alicia nobody\n"
	                           "\tread list = nobody bob nobody\n"
	                           "\twrite list = nobody nobody\n"
	                           "[public]\n"
	                           "\tinvalid users = nobody nobody\n"
	                           "\tread list = nobody bob nobody\n"
	                           "\twrite list = nobody Alicia @staff nobody\n";
	EXPECT_EQ(TestparmUserLines(), shares);

	/* A change of letter case is a rename too; the chroot list compares
	 * without case and keeps its entry. */
	UserPtr bob = Stored("bob", "Bob");
	ASSERT_EQ(QELOUserSet("bob", bob.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:Alicia,Bob\n");
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:Bob\n");
	EXPECT_EQ(ReadFile("/var/services/homes/Bob/notes.txt"), "bob's files\n");
	std::string renamed = shares;
	for (size_t at; (at = renamed.find(" bob ")) != std::string::npos;)
		renamed.replace(at, 5, " Bob ");
	EXPECT_EQ(TestparmUserLines(), renamed);

	/* An update under the same name leaves groups and homes alone. */
	const time_t group_mtime = Mtime("/etc/group");
	UserPtr same = Stored("Alicia");
	ASSERT_EQ(QELOUserSet("Alicia", same.get()), 0);
	EXPECT_EQ(Mtime("/etc/group"), group_mtime);
	EXPECT_EQ(ReadFile("/var/services/homes/Alicia/notes.txt"), "alice's files\n");

	/* Onto another user's name: nothing changes. */
	const std::string passwd = ReadFile("/etc/passwd");
	UserPtr onto = Stored("Alicia", "admin");
	EXPECT_EQ(QELOUserSet("Alicia", onto.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
}

/* The share settings file cannot be written (a folder stands at its
 * temporary name): the rename reaches the account files and the groups but
 * not the shares. It is no success, and the shares must not lose the old
 * name, even through rebuilds, until a later change carries it. */
TEST(UserSetCall, RenameThatMissesTheSharesFailsAndIsCarriedLater)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("QELOUserModifySmbConf failed. qeloerr=0x"));
		return;
	}
	constexpr char kRecord[] = "/etc/passwd.renames";
	ASSERT_EQ(mkdir("/usr/qelo/etc/smb.conf.tmp", 0755), 0);
	UserPtr alicia = Stored("alice", "alicia");
	EXPECT_EQ(QELOUserSet("alice", alicia.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_EQ(Shell("getent passwd alicia | cut -d: -f1"), "alicia\n");
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:alicia,bob\n");
	EXPECT_THAT(ReadFile("/usr/qelo/etc/smb.conf"), HasSubstr("invalid users=alice\n"));
	EXPECT_EQ(ModeOwner(kRecord), "600 0 0");

	/* Rebuilds of both stores keep the name still to be renamed. */
	const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
	for (const char *path : {"/usr/qelo/etc/smb.conf", "/etc/group"})
		ASSERT_EQ(utimensat(AT_FDCWD, path, later, 0), 0);
	PQELOSHAREDB shares = QELOShareDBOpen();
	ASSERT_NE(shares, nullptr);
	QELOShareDBClose(shares);

	/* The next group change carries it. */
	ASSERT_EQ(rmdir("/usr/qelo/etc/smb.conf.tmp"), 0);
	PQELOGROUP dev = nullptr;
	ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
	ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(dev);
	const std::string lines = TestparmUserLines();
	EXPECT_THAT(lines, HasSubstr("invalid users = nobody alicia nobody"));
	EXPECT_THAT(lines, HasSubstr("write list = nobody alicia @staff nobody"));
	EXPECT_NE(access(kRecord, F_OK), 0);
	ExpectAccountFilesSound();
}

/* Renames chained in one batch, each on the store as the ones before it
 * left it: every list entry, home folder and chroot line follows its user,
 * never a name's next holder. */
struct Rename {
	const char *from, *record, *to; /* record: whose stored fields are passed */
};

/* One batch of renames; each user's uid -1 keeps the uid stored under its
 * old name when its turn comes. The result and the error code. */
std::pair<int, int> SetBatch(const std::vector<Rename> &renames)
{
	std::vector<UserPtr> users;
	std::vector<PQELOUSER> records;
	std::vector<const char *> old;
	for (const Rename &r : renames) {
		users.push_back(Stored(r.record, r.to));
		users.back()->uid = -1;
		records.push_back(users.back().get());
		old.push_back(r.from);
	}
	int rc = UserSetInternal(old.data(), records.data(), static_cast<int>(records.size()));
	return {rc, SLIBErrGet()};
}

/* bob -> carl, alice -> bob, with the share step failing: the replay by
 * the next change gives bob's share entries to carl and alice's to the new
 * bob. */
TEST(UserSetCall, ChainedRenamesReachTheirUsersAlsoThroughTheReplay)
{
	if (!InSandbox()) {
		RunInside(kFixtures);
		return;
	}
	ASSERT_EQ(mkdir("/usr/qelo/etc/smb.conf.tmp", 0755), 0);
	EXPECT_EQ(SetBatch({{"bob", "bob", "carl"}, {"alice", "alice", "bob"}}).first, -1);
	EXPECT_EQ(Shell("getent passwd carl bob | cut -d: -f1,3"), "carl:1027\nbob:1026\n");
	ASSERT_EQ(rmdir("/usr/qelo/etc/smb.conf.tmp"), 0);
	PQELOGROUP dev = nullptr;
	ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
	ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(dev);
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:bob,carl\n");
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:carl\n");
	EXPECT_EQ(TestparmUserLines(), "[global]\n"
	                               "[music]\n"
	                               "\tinvalid users = nobody bob nobody\n"
	                               "\tread list = nobody carl nobody\n"
	                               "\twrite list = nobody nobody\n"
	                               "[public]\n"
	                               "\tinvalid users = nobody nobody\n"
	                               "\tread list = nobody carl nobody\n"
	                               "\twrite list = nobody bob @staff nobody\n");
	EXPECT_NE(access("/etc/passwd.renames", F_OK), 0);
	ExpectAccountFilesSound();
}

/* A swap through a name that exists only within the batch. */
TEST(UserSetCall, SwapThroughATemporaryNameLeavesNoTrace)
{
	if (!InSandbox()) {
		RunInside(kFixtures);
		return;
	}
	EnableHomes();
	auto [rc, err] = SetBatch(
	        {{"bob", "bob", "tmpx"}, {"alice", "alice", "bob"}, {"tmpx", "bob", "alice"}});
	ASSERT_EQ(rc, 0) << std::hex << err;
	EXPECT_EQ(Shell("getent passwd alice bob | cut -d: -f1,3"), "alice:1027\nbob:1026\n");
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:bob,alice\n");
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:alice\n");
	EXPECT_EQ(TestparmUserLines(), "[global]\n"
	                               "[music]\n"
	                               "\tinvalid users = nobody bob nobody\n"
	                               "\tread list = nobody alice nobody\n"
	                               "\twrite list = nobody nobody\n"
	                               "[public]\n"
	                               "\tinvalid users = nobody nobody\n"
	                               "\tread list = nobody alice nobody\n"
	                               "\twrite list = nobody bob @staff nobody\n");
	EXPECT_EQ(ReadFile("/var/services/homes/alice/notes.txt"), "bob's files\n");
	EXPECT_EQ(ReadFile("/var/services/homes/bob/notes.txt"), "alice's files\n");
	EXPECT_EQ(Shell("ls /var/services/homes"), "alice\nbob\n");
	EXPECT_EQ(Shell("sort /usr/qelo/etc/ftpchroot.conf"), "bob\ncarol\n");
	EXPECT_EQ(Shell("grep -c tmpx /etc/group /usr/qelo/etc/smb.conf"),
	          "/etc/group:0\n/usr/qelo/etc/smb.conf:0\n");
	ExpectAccountFilesSound();
}

/* A recorded rename whose old name another account has taken since: what
 * named the old name was the renamed account's, and follows it by id; the
 * account made since starts with nothing. One whose dump never happened
 * is dropped quietly. */
TEST(UserSetCall, ReplayCarriesARenameByIdWhoeverTookTheOldNameSince)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, Not(HasSubstr("not carried")));
		return;
	}
	std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow");
	passwd.replace(passwd.find("alice:x:1026:"), 5, "alicia");
	shadow.replace(shadow.find("alice:"), 6, "alicia:");
	WriteFile("/etc/passwd", passwd + "alice:x:1030:100::/var/services/homes/alice:/bin/csh\n");
	WriteFile("/etc/shadow", shadow + "alice:*:20000:0:99999:7:::\n");
	WriteFile("/etc/passwd.renames", "15\nalice:alicia:1026\nbob:robert:1027\n");
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
	PQELOGROUP dev = nullptr;
	ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
	ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(dev);
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:alicia,bob\n");
	EXPECT_THAT(ReadFile("/usr/qelo/etc/ftpchroot.conf"), HasSubstr("\nalicia\n"));
	EXPECT_THAT(ReadFile("/usr/qelo/etc/ftpchroot.conf"), Not(HasSubstr("\nalice\n")));
	EXPECT_NE(access("/etc/passwd.renames", F_OK), 0);
}

/* A renamed account deleted since, its old name given to another account
 * by a later rename of the same batch: what named the old name goes with
 * the deleted account, and the account renamed onto that name inherits
 * none of it. */
TEST(UserSetCall, ReplayHandsADeletedAccountsEntriesToNoOne)
{
	if (!InSandbox()) {
		RunInside(kFixtures);
		return;
	}
	/* alice (1026) became alicia and was deleted; bob (1027) became alice. */
	int status = -1;
	std::string out = Shell(
	        "sed -i -e '/^alice:/d' -e 's/^bob:/alice:/' /etc/passwd /etc/shadow", &status);
	ASSERT_EQ(status, 0) << out;
	WriteFile("/etc/passwd.renames", "15\nalice:alicia:1026\n-\nbob:alice:1027\n");
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
	PQELOGROUP dev = nullptr;
	ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
	ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(dev);
	EXPECT_THAT(ReadFile("/usr/qelo/etc/ftpchroot.conf"), Not(HasSubstr("\nalice\n")));
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:alice\n");
	EXPECT_NE(access("/etc/passwd.renames", F_OK), 0);
}

/* No set of renames makes a record of 16 MB: it is refused at once, and
 * no change builds on it. */
TEST(UserSetCall, AnOversizedRenamesRecordIsRefused)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("/etc/passwd.renames refused: 16777"));
		return;
	}
	std::string record = "15\n";
	while (record.size() < (16u << 20))
		record += "ghost" + std::to_string(record.size()) + ":alicia:1026\n";
	WriteFile("/etc/passwd.renames", record);
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
	const std::string passwd = ReadFile("/etc/passwd");
	UserPtr bob = Stored("bob");
	EXPECT_EQ(QELOUserSet("bob", bob.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
}

TEST(UserSetCall, GuestPasswordSwitchesTheGuestModule)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log, HasSubstr("/usr/qelo/etc/afpd.conf not found!"));
		EXPECT_THAT(log, HasSubstr("SDKISetGuestAfpd failed. qeloerr=0x"));
		return;
	}
	constexpr char kAfpd[] = "/usr/qelo/etc/afpd.conf";
	const std::string comment = "# Apple file service: one server line.\n";
	const struct {
		const char *password, *line;
	} cases[] = {
	        {"", "- -tcp -noddp -uamlist uams_guest.so,uams_dhx.so -nosavepassword\n"},
	        {"guest-pw",
	         "- -tcp -noddp -uamlist uams_noguest.so,uams_dhx.so -nosavepassword\n"},
	        {"", "- -tcp -noddp -uamlist uams_guest.so,uams_dhx.so -nosavepassword\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.password);
		UserPtr guest = Stored("guest", nullptr, c.password);
		ASSERT_EQ(QELOUserSet("guest", guest.get()), 0) << std::hex << SLIBErrGet();
		EXPECT_EQ(ReadFile(kAfpd), comment + c.line);
	}
	EXPECT_NE(access("/usr/qelo/etc/afpd.conf.tmp", F_OK), 0);

	/* Without a "-uamlist" line the settings stay; without the file the
	 * user is still set. */
	WriteFile(kAfpd, comment);
	UserPtr guest = Stored("guest", nullptr, "x");
	ASSERT_EQ(QELOUserSet("guest", guest.get()), 0);
	EXPECT_EQ(ReadFile(kAfpd), comment);
	unlink(kAfpd);
	ASSERT_EQ(QELOUserSet("guest", guest.get()), 0);
}

/* The secret the rsync service holds for an account: DES crypt with the
 * fixed salt, and the base64 of the scrambled password. */
std::string PerlCrypt(const std::string &password)
{
	return CommandOutput("perl -e 'print crypt($ARGV[0], \"wemb\")' -- '" + password + "'");
}

std::string SecretOf(const std::string &account)
{
	std::string secrets = ReadFile("/etc/rsyncd.secrets");
	size_t at = secrets.find(account + ":");
	if (at != 0 && at != std::string::npos)
		at = secrets.find("\n" + account + ":") + 1;
	if (at == std::string::npos)
		return "";
	size_t start = at + account.size() + 1;
	return secrets.substr(start, secrets.find('\n', start) - start);
}

/* The plain password back from a stored secret: the scrambler undoes
 * itself. */
std::string Unscramble(const std::string &secret)
{
	std::string b64 = secret.substr(secret.find('|') + 1);
	char raw[1024] = {}, plain[1024] = {};
	int cb = sizeof raw - 1;
	if (!Base64Decode(b64.c_str(), static_cast<int>(b64.size()), raw, &cb))
		return "bad base64";
	if (QELOStrCrypt(raw, plain, sizeof plain) != 0)
		return "scrambler failed";
	return plain;
}

TEST(UserSetCall, NetworkBackupAccountsFollowReservedUsers)
{
	if (!InSandbox()) {
		std::string log = RunInside(kFixtures);
		EXPECT_THAT(log,
		            HasSubstr("QELONetBackupGetServerPasswd() failed!! szOldName=[admin]"));
		EXPECT_THAT(log, HasSubstr("NetBackupAuthUserSet [admin] failed."));
		for (const char *secret : {"Rs-pass1", "Adm-pass2", "weuc1"})
			EXPECT_THAT(log, Not(HasSubstr(secret)));
		return;
	}
	chmod("/etc/rsyncd.secrets", 0640);
	RsyncDaemon daemon;

	/* A new "rsync" user becomes an rsync account and joins "smmsp". */
	UserPtr rsync = NewUser("rsync", "Rs-pass1");
	ASSERT_EQ(QELOUserSet(nullptr, rsync.get()), 0) << std::hex << SLIBErrGet();
	const std::string rsync_secret = SecretOf("rsync");
	EXPECT_EQ(rsync_secret.substr(0, 14), PerlCrypt("Rs-pass1") + "|");
	EXPECT_EQ(Unscramble(rsync_secret), "Rs-pass1");
	EXPECT_THAT(ReadFile("/etc/rsyncd.conf"), HasSubstr("\nauth users = root,rsync\n"));
	EXPECT_EQ(GroupLine("smmsp"), "smmsp:x:25:rsync\n");
	EXPECT_TRUE(RsyncDaemon::LogsIn("rsync", rsync_secret));

	/* "admin" is the service's "root": a new password gives a new secret,
	 * the stored crypt text given back keeps it. */
	UserPtr admin = Stored("admin", nullptr, "Adm-pass2");
	ASSERT_EQ(QELOUserSet("admin", admin.get()), 0) << std::hex << SLIBErrGet();
	const std::string root_secret = SecretOf("root");
	EXPECT_EQ(Unscramble(root_secret), "Adm-pass2");
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", root_secret));
	EXPECT_FALSE(RsyncDaemon::LogsIn("root", "weuc1.z104k0w|cm9vdHBhc3MA"));
	UserPtr admin_kept = Stored("admin");
	ASSERT_EQ(QELOUserSet("admin", admin_kept.get()), 0);
	EXPECT_EQ(SecretOf("root"), root_secret);

	/* Given another name, "rsync" leaves the service and "smmsp". */
	UserPtr renamed = Stored("rsync", "rsyncer");
	ASSERT_EQ(QELOUserSet("rsync", renamed.get()), 0) << std::hex << SLIBErrGet();
	EXPECT_THAT(ReadFile("/etc/rsyncd.conf"), HasSubstr("\nauth users = root\n"));
	EXPECT_EQ(SecretOf("rsync"), "");
	EXPECT_EQ(GroupLine("smmsp"), "smmsp:x:25:\n");
	EXPECT_FALSE(RsyncDaemon::LogsIn("rsync", rsync_secret));

	/* A stored secret that cannot be read is not replaced by an empty one. */
	WriteFile("/etc/rsyncd.secrets", "other:x\n");
	ASSERT_EQ(QELOUserSet("admin", admin_kept.get()), 0);
	EXPECT_EQ(ReadFile("/etc/rsyncd.secrets"), "other:x\n");
}

} // namespace

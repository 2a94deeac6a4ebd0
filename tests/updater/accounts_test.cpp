/* The account steps of the configuration stage in-process in the sandbox, on
 * the accounts of the old appliance ("config" over "base"): the system lines
 * added, the regular accounts moved out of their way, the passwd rewrite
 * and the misc file, judged by the account tools where they can. */
#include "updt/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <shadow.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/config_internal.h"
#include "qelo/bdb.h"
#include "qelo/group.h"
#include "qelo/user.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::InSandbox;
using qelo::test::ModeOwner;
using qelo::test::NamesIn;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kGroup[] = "/etc/group";
constexpr char kPasswd[] = "/etc/passwd";
constexpr char kShadow[] = "/etc/shadow";

/* Replaces a file by a folder: readers find nothing, writers fail. */
void Block(const std::string &path)
{
	fs::remove_all(path);
	fs::create_directories(path + "/keep");
}

/* The exit status of a shell command run here, in the sandbox; what it
 * printed goes to the failure message. */
void ExpectShellSucceeds(const std::string &cmd)
{
	int status = -1;
	std::string out = qelo::test::Shell(cmd, &status);
	EXPECT_EQ(status, 0) << cmd << ": " << out;
}

/* The account tools' verdicts on the files (errors only; the group file
 * without the store's index line). */
void ExpectAccountFilesValid()
{
	ExpectShellSucceeds("pwck -qr /etc/passwd /etc/shadow");
	ExpectShellSucceeds(
	        "grep -v '^#' /etc/group >/tmp/group.check && grpck -r /tmp/group.check");
}

TEST(CreateMailServerUsers, AddsTheMissingGroupsAndAccountsFirstInTheirFiles)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "config"});
		EXPECT_THAT(log, testing::ContainsRegex(
		                         "create_mail_server_users\\.cpp:[0-9]+ "
		                         "Failed to SLIBFileAddLine in to /etc/group\\."));
		EXPECT_THAT(log, testing::ContainsRegex(
		                         "create_mail_server_users\\.cpp:[0-9]+ "
		                         "Failed to SLIBFileAddLine in to /etc/shadow\\."));
		return;
	}
	const std::string group = ReadFile(kGroup), passwd = ReadFile(kPasswd),
	                  shadow = ReadFile(kShadow);
	chmod(kShadow, 0600);
	ASSERT_EQ(CreateMailServerUsers(), 0);
	EXPECT_EQ(ReadFile(kGroup),
	          "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n" + group);
	EXPECT_EQ(ReadFile(kPasswd), "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
	                             "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n" +
	                                     passwd);
	EXPECT_EQ(ReadFile(kShadow),
	          "dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n" + shadow);
	EXPECT_EQ(ModeOwner(kShadow), "600 0 0");

	/* Once more, with only "maildrop" missing: one line, nothing else. */
	const std::string now_passwd = ReadFile(kPasswd), now_shadow = ReadFile(kShadow);
	WriteFile(kGroup, "dovecot:x:143:dovecot\npostfix:x:125:postfix\n" + group);
	ASSERT_EQ(CreateMailServerUsers(), 0);
	EXPECT_EQ(ReadFile(kGroup),
	          "maildrop:x:126:\ndovecot:x:143:dovecot\npostfix:x:125:postfix\n" + group);
	EXPECT_EQ(ReadFile(kPasswd), now_passwd);
	EXPECT_EQ(ReadFile(kShadow), now_shadow);

	/* A run stopped after the passwd lines: the next adds each missing
	 * shadow line alone; a regular account of the name keeps its lines. */
	const std::string regular = "dovecot:x:1030:100::/home/dovecot:/bin/sh\n";
	const struct {
		std::string passwd, shadow, shadow_after;
	} stopped[] = {
	        {now_passwd, shadow, now_shadow},
	        {now_passwd, "postfix:*:10933:0:99999:7:::\n" + shadow, now_shadow},
	        {regular + passwd, shadow, "postfix:*:10933:0:99999:7:::\n" + shadow},
	};
	for (const auto &c : stopped) {
		SCOPED_TRACE(c.passwd.substr(0, 20) + " / " + c.shadow.substr(0, 20));
		WriteFile(kPasswd, c.passwd);
		WriteFile(kShadow, c.shadow);
		ASSERT_EQ(CreateMailServerUsers(), 0);
		EXPECT_EQ(ReadFile(kShadow), c.shadow_after);
		EXPECT_THAT(ReadFile(kPasswd), testing::EndsWith(c.passwd));
	}

	/* A line that cannot be added leaves every file as it was: no account
	 * without its shadow line, no group without its accounts. */
	WriteFile(kPasswd, passwd);
	WriteFile(kGroup, group);
	Block(kShadow);
	EXPECT_EQ(CreateMailServerUsers(), -1);
	EXPECT_EQ(ReadFile(kPasswd), passwd);
	EXPECT_EQ(ReadFile(kGroup), group);
	Block(kGroup);
	EXPECT_EQ(CreateMailServerUsers(), -1);
}

/* A sync that fails (a full disk) at any point of the step: every group
 * and account it adds is in all its files or in none, so the account tools
 * judge the files as they judged them before (the fixture's domain
 * account has no shadow line). */
TEST(CreateMailServerUsers, FailedSyncAddsEveryLineOrNone)
{
	QELO_RUN_IN_SANDBOX("base", "config");
	const std::string group = ReadFile(kGroup), passwd = ReadFile(kPasswd),
	                  shadow = ReadFile(kShadow);
	auto verdict = [] {
		int status = -1;
		std::string out = qelo::test::Shell(
		        "pwck -qr /etc/passwd /etc/shadow; grep -v '^#' /etc/group "
		        ">/tmp/group.check && grpck -r /tmp/group.check",
		        &status);
		return out + std::to_string(status);
	};
	const std::string before = verdict();
	int n = 1;
	for (;; n++) {
		SCOPED_TRACE("fsync #" + std::to_string(n));
		WriteFile(kGroup, group);
		WriteFile(kPasswd, passwd);
		WriteFile(kShadow, shadow);
		chmod(kShadow, 0600);
		auto got = qelo::test::WithNthSyscallFailing(
		        __NR_fsync, n, ENOSPC, [] { return CreateMailServerUsers() == 0; });
		EXPECT_EQ(verdict(), before);
		if (got == qelo::test::NthFault::kNotReached)
			break;
		if (got == qelo::test::NthFault::kPassed) {
			EXPECT_THAT(ReadFile(kShadow), StartsWith("dovecot:*:"));
		}
	}
	EXPECT_GE(n, 4);
}

/* A FIFO at an account file that gets lines is refused without blocking
 * (the alarm stops a step that blocked), and stays as it was. */
TEST(CreateMailServerUsers, FifoAtAnAccountFileIsRefusedWithoutBlocking)
{
	QELO_RUN_IN_SANDBOX("base", "config");
	ASSERT_EQ(unlink(kShadow), 0);
	ASSERT_EQ(mkfifo(kShadow, 0600), 0);
	EXPECT_TRUE(qelo::test::InChild([] {
		alarm(20);
		return CreateMailServerUsers() != 0;
	}));
	struct stat st = {};
	EXPECT_EQ(lstat(kShadow, &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(RewritePasswdUserHome, DropsDomainAccountsAndMovesTheUsersHomes)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "config"});
		EXPECT_THAT(log, HasSubstr(" rename passwd failed. errno:16, "));
		return;
	}
	/* An entry longer than the first room for it. */
	const std::string gecos(6000, 'g');
	WriteFile(kPasswd,
	          ReadFile(kPasswd) + "long:x:1028:100:" + gecos + ":/home/long:/bin/sh\n");
	WriteFile(kShadow, ReadFile(kShadow) + "long:*:14000:0:99999:7:::\n");
	chmod(kPasswd, 0600);
	const std::string want =
	        "root:x:0:0:root:/root:/bin/sh\n"
	        "admin:x:1024:100:System default admin user:/var/services/homes/admin:/bin/sh\n"
	        "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n"
	        "ftp:x:1026:100:FTP uploads:/var/services/homes/ftp:/bin/sh\n"
	        "alice:x:1027:100:Alice:/var/services/homes/alice:/bin/sh\n"
	        /* "nobody" is a system account despite its id. */
	        "nobody:x:65534:65534:nobody:/nonexist:/sbin/nologin\n"
	        "long:x:1028:100:" +
	        gecos + ":/var/services/homes/long:/bin/sh\n";

	/* The renamed copy cannot take the file's place: it stays whole. The
	 * lock folder is there first, as its making is a rename too. */
	ASSERT_TRUE(mkdir("/tmp/lock", 0755) == 0 || errno == EEXIST);
	const std::string before = ReadFile(kPasswd);
	EXPECT_TRUE(qelo::test::WithFailingSyscall(__NR_rename, EBUSY,
	                                           [] { return RewritePasswdUserHome() == -1; }));
	EXPECT_EQ(ReadFile(kPasswd), before);
	EXPECT_THAT(NamesIn("/etc", "passwd."), IsEmpty());

	ASSERT_EQ(RewritePasswdUserHome(), 0);
	EXPECT_EQ(ReadFile(kPasswd), want);
	EXPECT_EQ(ModeOwner(kPasswd), "644 0 0");
	EXPECT_THAT(NamesIn("/etc", "passwd."), IsEmpty());
	ExpectAccountFilesValid();
	ExpectShellSucceeds("getent passwd >/tmp/getent && cmp -s /tmp/getent /etc/passwd");

	/* An entry beyond any room: the short copy never replaces the file. */
	const std::string huge =
	        want + "huge:x:1029:100:" + std::string(2 << 20, 'h') + ":/home/huge:/bin/sh\n";
	WriteFile(kPasswd, huge);
	EXPECT_EQ(RewritePasswdUserHome(), -1);
	EXPECT_TRUE(ReadFile(kPasswd) == huge);
	EXPECT_THAT(NamesIn("/etc", "passwd."), IsEmpty());

	/* Nothing read, nothing to write. */
	fs::remove(kPasswd);
	EXPECT_EQ(RewritePasswdUserHome(), -1);
	EXPECT_FALSE(fs::exists(kPasswd));
	EXPECT_THAT(NamesIn("/etc", "passwd."), IsEmpty());
}

/* The field (0-based) of name's line in an account file, "" when absent. */
std::string Field(const char *path, const std::string &name, int field)
{
	std::istringstream in(ReadFile(path));
	for (std::string line; std::getline(in, line);) {
		if (line.compare(0, name.size() + 1, name + ":") != 0)
			continue;
		std::istringstream fields(line);
		std::string f;
		for (int i = 0; i <= field; i++)
			if (!std::getline(fields, f, ':'))
				return "";
		return f;
	}
	return "";
}

/* Runs run() while a writer of the account files that holds the system
 * tools' lock, as useradd does, has read path and, once run() waits for the
 * lock, renames its copy with line added over it. A run that never waits
 * fails the writer. */
void WithAWriterOf(const char *path, const std::string &line, const std::function<void()> &run)
{
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t writer = fork();
	ASSERT_GE(writer, 0);
	if (writer == 0) {
		if (lckpwdf() != 0)
			_exit(1);
		const std::string text = ReadFile(path);
		if (write(ready[1], "x", 1) != 1)
			_exit(1);
		if (!qelo::test::WaitsForALock(getppid()))
			_exit(2);
		const std::string copy = std::string(path) + ".new";
		WriteFile(copy, text + line + "\n");
		_exit(rename(copy.c_str(), path) == 0 && ulckpwdf() == 0 ? 0 : 1);
	}
	close(ready[1]);
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	close(ready[0]);
	run();
	int status = 0;
	ASSERT_EQ(waitpid(writer, &status, 0), writer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
	        << "the writer failed, or the run went on without waiting for its lock";
}

/* The updater's writes of the account files wait for another writer of
 * them: each keeps the other's change. */
TEST(AccountFileWrites, WaitForAnotherWriterOfTheFiles)
{
	if (!InSandbox()) {
		RunInside({"base", "config"});
		return;
	}
	WithAWriterOf(kPasswd, "bob:x:1030:100:Bob:/home/bob:/bin/sh",
	              [] { EXPECT_EQ(RewritePasswdUserHome(), 0); });
	EXPECT_EQ(Field(kPasswd, "bob", 5), "/var/services/homes/bob");
	EXPECT_EQ(Field(kPasswd, "alice", 5), "/var/services/homes/alice");

	WithAWriterOf(kGroup, "extra:x:5000:", [] { EXPECT_EQ(CreateMailServerUsers(), 0); });
	EXPECT_EQ(Field(kGroup, "extra", 2), "5000");
	EXPECT_EQ(Field(kGroup, "maildrop", 2), "126");
	EXPECT_EQ(Field(kPasswd, "postfix", 2), "125");

	/* The members of "smmsp" put back that a rewrite of /etc/group left. */
	WriteFile(kGroup, ReadFile(kGroup) + "smmsp:x:25:admin,ftp\n");
	const updt::config::SmmspMembers smmsp;
	WriteFile(kGroup, qelo::test::Shell("sed 's/^smmsp:x:25:.*$/smmsp:x:25:/' /etc/group"));
	WithAWriterOf(kGroup, "other:x:5001:", [&] { smmsp.Restore(); });
	EXPECT_EQ(Field(kGroup, "other", 2), "5001");
	EXPECT_EQ(Field(kGroup, "smmsp", 3), "admin,ftp");
}

/* The event log holds an event with this id and both names. */
bool HasEvent(uint32_t id, const std::string &from, const std::string &to)
{
	std::string log = ReadFile("/var/log/qelosys.log");
	std::string bytes{static_cast<char>(id), static_cast<char>(id >> 8),
	                  static_cast<char>(id >> 16), static_cast<char>(id >> 24)};
	return log.find(bytes) != std::string::npos && log.find(from) != std::string::npos &&
	       log.find(to) != std::string::npos;
}

/* The old appliance's regular "ftp" user (1026) and group (65536), and the
 * mail-submission group as the pre-flash step leaves it. */
TEST(CheckAndAddFtpAccounts, MovesTheRegularFtpAccountsAndAddsTheSystemOnes)
{
	if (!InSandbox()) {
		RunInside({"base", "config"});
		return;
	}
	constexpr char kSmb[] = "/usr/qelo/etc/private/smbpasswd";
	WriteFile(kPasswd, ReadFile(kPasswd) + "mail:x:8:12:mail:/var/mail:/sbin/nologin\n");
	WriteFile(kShadow, ReadFile(kShadow) + "mail:*:14000:0:99999:7:::\n");
	WriteFile(kGroup, ReadFile(kGroup) + "mail:x:12:\nsmmsp:x:25:mail,admin,ftp,nobody\n");
	const std::string crypt = Field(kShadow, "ftp", 1), lm = Field(kSmb, "ftp", 2),
	                  nt = Field(kSmb, "ftp", 3);
	ASSERT_EQ(CheckAndAddFtpAccounts(), 0);

	/* The account under its new name: its id, group, gecos, expiry and
	 * passwords; its group membership follows. */
	EXPECT_EQ(Field(kPasswd, "ftp1", 2), "1026") << ReadFile(kPasswd);
	EXPECT_EQ(Field(kPasswd, "ftp1", 3), "100");
	EXPECT_EQ(Field(kPasswd, "ftp1", 4), "FTP uploads");
	EXPECT_EQ(Field(kPasswd, "ftp1", 5), "/var/services/homes/ftp1");
	EXPECT_EQ(Field(kShadow, "ftp1", 1), crypt);
	EXPECT_EQ(Field(kShadow, "ftp1", 7), "15000");
	EXPECT_EQ(Field(kSmb, "ftp1", 2), lm);
	EXPECT_EQ(Field(kSmb, "ftp1", 3), nt);
	EXPECT_TRUE(HasEvent(0x11800E02, "ftp", "ftp1"));
	EXPECT_EQ(Field(kGroup, "ftp1", 2), "65536");
	EXPECT_EQ(Field(kGroup, "ftp1", 3), "ftp1,alice");
	/* Every group line follows the moved account, "users" too: none may
	 * name "ftp" for the system account that takes the name. */
	EXPECT_EQ(Field(kGroup, "users", 3), "admin,guest,ftp1,alice");
	EXPECT_TRUE(HasEvent(0x11800602, "ftp", "ftp1"));
	EXPECT_EQ(Field(kSmb, "ftp", 1), "");

	/* The names are free: the system lines go in, first in their files. */
	EXPECT_THAT(ReadFile(kPasswd),
	            StartsWith("ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
	                       "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"));
	EXPECT_THAT(ReadFile(kShadow),
	            StartsWith("ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n"));
	EXPECT_THAT(ReadFile(kGroup), StartsWith("ftp:x:21:nobody,ftp,nobody\n"));
	/* The mail-submission group keeps its accounts, the moved one renamed. */
	EXPECT_THAT(ReadFile(kGroup), HasSubstr("\nsmmsp:x:25:mail,admin,ftp1,nobody\n"));
	ExpectAccountFilesValid();
	EXPECT_EQ(qelo::test::Shell("id -Gn ftp"), "ftp\n");

	/* A retried update finds the system accounts and changes nothing. */
	const std::string group = ReadFile(kGroup), passwd = ReadFile(kPasswd),
	                  shadow = ReadFile(kShadow), smb = ReadFile(kSmb);
	ASSERT_EQ(CheckAndAddFtpAccounts(), 0);
	EXPECT_EQ(ReadFile(kGroup), group);
	EXPECT_EQ(ReadFile(kPasswd), passwd);
	EXPECT_EQ(ReadFile(kShadow), shadow);
	EXPECT_EQ(ReadFile(kSmb), smb);
}

/* Gives a file the time its store tree was stamped with: as if the file had
 * been written within the second of the store's last rewrite. */
void TimeAsStamped(const char *path, PQELOBDB tree)
{
	void *data = nullptr;
	ASSERT_EQ(QELOBDbConfSyncTimeGet(tree, &data), 0) << path;
	int32_t stamp = 0;
	std::memcpy(&stamp, data, sizeof stamp);
	QELOBDbBufFree(data);
	const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

/* The step moves the regular accounts through the stores and then writes
 * the system lines straight into the files, within the same second as a
 * rule: the stores' next rewrite of the files keeps those lines. */
TEST(CheckAndAddFtpAccounts, SystemLinesOutlastTheStoresNextRewrite)
{
	if (!InSandbox()) {
		RunInside({"base", "config"});
		return;
	}
	ASSERT_EQ(CheckAndAddFtpAccounts(), 0);
	PQELOGROUPDB groups = nullptr;
	PQELOUSERDB users = nullptr;
	ASSERT_GE(QELOGroupDBOpenFile(&groups, QELO_GROUP_DB_PREFIX), 0);
	ASSERT_GE(QELOUserDBOpenFile(&users, QELO_USER_DB_PREFIX), 0);
	TimeAsStamped(kGroup, groups->pGRPName);
	TimeAsStamped(kPasswd, users->pPWDName);
	TimeAsStamped(kShadow, users->pPWDShadow);
	QELOGroupDBClose(groups);
	QELOUserDBClose(users);

	/* A group and a user stored again: both stores write their files. */
	PQELOGROUP group = nullptr;
	ASSERT_EQ(QELOGroupGet("ftp1", &group), 0);
	EXPECT_EQ(QELOGroupSet("ftp1", group), 0);
	QELOGroupFree(group);
	PQELOUSER user = nullptr;
	ASSERT_EQ(QELOUserGet("alice", &user), 0);
	EXPECT_EQ(QELOUserSet("alice", user), 0);
	QELOUserFree(user);

	EXPECT_THAT(ReadFile(kGroup), HasSubstr("\nftp:x:21:ftp\n"));
	for (const char *name : {"ftp", "anonymous"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(Field(kPasswd, name, 2), "21") << ReadFile(kPasswd);
		EXPECT_EQ(Field(kShadow, name, 1), "*");
	}
	EXPECT_EQ(Field(kPasswd, "ftp1", 2), "1026");
	ExpectAccountFilesValid();
}

TEST(CheckAndAddFtpAccounts, NamesTakenAndSystemAccounts)
{
	if (!InSandbox()) {
		RunInside({"base", "config"});
		return;
	}
	const std::string base_passwd =
	        "root:x:0:0:root:/root:/bin/sh\n"
	        "admin:x:1024:100:Admin:/var/services/homes/admin:/bin/sh\n";
	const std::string base_shadow = "root:!:14000:0:99999:7:::\nadmin:!:14000:0:99999:7:::\n";
	std::string taken_passwd = base_passwd, taken_shadow = base_shadow;
	taken_passwd += "ftp:x:1026:100::/home/ftp:/bin/sh\n";
	taken_shadow += "ftp:!:14000:0:99999:7:::\n";
	for (int n = 1; n <= 127; n++) {
		std::string name = "ftp" + std::to_string(n);
		taken_passwd += name + ":x:" + std::to_string(1100 + n) + ":100::/:/bin/sh\n";
		taken_shadow += name + ":!:14000:0:99999:7:::\n";
	}
	const std::string sys_passwd =
	        "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
	        "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" +
	        base_passwd;
	const std::string sys_shadow =
	        "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n" + base_shadow;
	const struct {
		const char *name;
		std::string passwd, shadow, group;
		int result;
		std::string passwd_after, shadow_after, group_after; /* "" : unchanged */
		std::string moved; /* the regular group's line under its new name */
	} cases[] = {
	        /* System group and account: only "anonymous" goes in. */
	        {"SystemFtp",
	         "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" + base_passwd,
	         "ftp:*:10933:0:99999:7:::\n" + base_shadow, "ftp:x:21:nobody,ftp,nobody\n", 0,
	         "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
	         "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" +
	                 base_passwd,
	         "anonymous:*:10933:0:99999:7:::\nftp:*:10933:0:99999:7:::\n" + base_shadow, "",
	         ""},
	        /* Nothing there: the group, then both accounts, each first. */
	        {"NoneYet", base_passwd, base_shadow, "users:x:100:admin\n", 0,
	         "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
	         "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n" +
	                 base_passwd,
	         "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n" + base_shadow,
	         "ftp:x:21:nobody,ftp,nobody\nusers:x:100:admin\n", ""},
	        /* A regular group whose first free name is ftp2. */
	        {"GroupMoveNumbered", sys_passwd, sys_shadow,
	         "users:x:100:admin\nftp:x:65540:admin\nftp1:x:65541:\n", 0, "", "",
	         "ftp:x:21:nobody,ftp,nobody\n", "ftp2:x:65540:admin"},
	        /* An older system's regular group, below the ids handed out now. */
	        {"GroupBelowStoreRange", sys_passwd, sys_shadow,
	         "users:x:100:admin\nftp:x:1025:admin\n", 0, "", "", "ftp:x:21:nobody,ftp,nobody\n",
	         "ftp1:x:1025:admin"},
	        /* Every new name taken: the step fails with nothing changed. */
	        {"NoFreeName", taken_passwd, taken_shadow, "users:x:100:admin\n", -1, "", "", "",
	         ""},
	};
	/* The files are written straight after the stores' last rewrite, as
	 * the step's own lines are: the step finds them all the same. */
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kPasswd, c.passwd);
		WriteFile(kShadow, c.shadow);
		WriteFile(kGroup, c.group);
		EXPECT_EQ(CheckAndAddFtpAccounts(), c.result);
		EXPECT_EQ(ReadFile(kPasswd), c.passwd_after.empty() ? c.passwd : c.passwd_after);
		EXPECT_EQ(ReadFile(kShadow), c.shadow_after.empty() ? c.shadow : c.shadow_after);
		if (c.moved.empty()) {
			EXPECT_EQ(ReadFile(kGroup),
			          c.group_after.empty() ? c.group : c.group_after);
			continue;
		}
		/* The store writes the group file anew: its lines, not their order. */
		EXPECT_THAT(ReadFile(kGroup), StartsWith(c.group_after));
		EXPECT_THAT(ReadFile(kGroup), HasSubstr("\n" + c.moved + "\n"));
		EXPECT_EQ(Field(kGroup, "ftp", 2), "21");
	}
}

TEST(CreateQeloUserConf, OneLineForEachUserAboveTheGuestButNobody)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "config"});
		EXPECT_THAT(log, HasSubstr(" SLIBFileGetKeyValue failed. qeloerr=[0x"));
		EXPECT_THAT(log, HasSubstr(" rename failed. errno:21, message:"));
		return;
	}
	constexpr char kMisc[] = "/etc/qelouser.conf";
	constexpr char kInfo[] = "/etc/qeloinfo.conf";
	const std::string info = ReadFile(kInfo);
	const std::string plain = "unique=\"qelorand_ixp420_1hd\"\n";
	const struct {
		const char *name;
		std::string info, mail;
		const char *want;
	} cases[] = {
	        {"DownloadEnabled", info, ReadFile("/etc/mail"),
	         "alice:11:alice@example.com\nftp:11:\n"},
	        {"DownloadNotExactlyYes", plain + "download_enabled=\"Yes\"\n", "",
	         "alice:3:\nftp:3:\n"},
	        {"DownloadAbsent", plain, "alice=a@example.com\n",
	         "alice:3:a@example.com\nftp:3:\n"},
	        /* An unreadable address leaves that user's field empty. */
	        {"MailUnreadable", plain,
	         "alice=" + std::string(1100, 'a') + "\nftp=f@example.com\n",
	         "alice:3:\nftp:3:f@example.com\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kInfo, c.info);
		WriteFile("/etc/mail", c.mail);
		chmod(kMisc, 0600);
		EXPECT_EQ(CreateQeloUserConf(), 0);
		EXPECT_EQ(ReadFile(kMisc), c.want);
		EXPECT_EQ(ModeOwner(kMisc), "644 0 0");
	}
	/* A file that cannot be written whole, or whose copy cannot take its
	 * place, leaves the old one as it was, and no sibling. The step's own
	 * write made the user store stale: it is rebuilt first, as a rebuild
	 * under these faults would fail before the file is written. */
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	QELOUserDBClose(db);
	const std::string whole = ReadFile(kMisc);
	auto expect_unchanged = [&] {
		EXPECT_EQ(ReadFile(kMisc), whole);
		EXPECT_EQ(ModeOwner(kMisc), "644 0 0");
		EXPECT_THAT(NamesIn("/etc", "qelouser.conf."), IsEmpty());
	};
	for (off_t limit : {0, 10}) {
		SCOPED_TRACE(limit);
		EXPECT_TRUE(qelo::test::WithFileSizeLimit(
		        limit, [] { return CreateQeloUserConf() == -1; }));
		expect_unchanged();
	}
	EXPECT_TRUE(qelo::test::WithFailingSyscall(__NR_rename, EISDIR,
	                                           [] { return CreateQeloUserConf() == -1; }));
	expect_unchanged();
	/* A folder at the name: the store, a cache of the file, cannot be
	 * rebuilt, so the step stops before it writes anything. */
	Block(kMisc);
	EXPECT_EQ(CreateQeloUserConf(), -1);
	EXPECT_THAT(NamesIn("/etc", "qelouser.conf."), IsEmpty());
}

} // namespace

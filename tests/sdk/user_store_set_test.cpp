/* Users written to the store: passwords crypted and hashed, renames,
 * refused fields, free uids, and the dump of the account files. */
#include "qelo/user.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "slib/err.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"
#include "support/user_trees.h"

namespace
{

using qelo::test::Get;
using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Shell;
using qelo::test::Users;
using qelo::test::WriteFile;

void SetClock(long seconds)
{
	std::string conf = ReadFile("/sim/kernel.conf");
	WriteFile("/sim/kernel.conf", conf + "clock=" + std::to_string(seconds) + "\n");
}

constexpr long kClock = 1700000000; /* day 19675, "6553F100" */

class UserSet : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!InSandbox())
			return;
		SetClock(kClock);
		db_ = QELOUserDBOpen();
		ASSERT_NE(db_, nullptr);
	}
	void TearDown() override
	{
		QELOUserFree(u_);
		QELOUserDBClose(db_);
	}
	/* Opens the store again, after the test changed its files: a change
	 * after the store's seal makes it stale, so the next change would be
	 * refused. */
	void Reopen()
	{
		QELOUserDBClose(db_);
		db_ = QELOUserDBOpen();
		ASSERT_NE(db_, nullptr);
	}
	std::string Line(PQELOBDB tree, const char *key)
	{
		void *data = nullptr;
		uint32_t cb = 0;
		if (QELOBDbGet(tree, key, std::strlen(key) + 1, &data, &cb) != 0)
			return "<none>";
		std::string s(static_cast<char *>(data), cb - 1);
		QELOBDbBufFree(data);
		return s;
	}
	void Fill(const char *name, const char *password, int uid, const char *gecos = nullptr)
	{
		ASSERT_EQ(QELOUserAlloc(&u_, name, password, uid, 100, gecos, nullptr, nullptr, -1,
		                        0, "c@example.com", 2),
		          0);
		/* Home and shell left to the store's defaults. */
		u_->szHomeDir = u_->szShell = nullptr;
	}

	PQELOUSERDB db_ = nullptr;
	PQELOUSER u_ = nullptr;
};

TEST_F(UserSet, CreateCryptsAndHashes)
{
	IN_ACCOUNTS_SANDBOX();
	Fill("Carl", "password", 1028, "C:D");
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(Line(db_->pPWDName, "CARL"),
	          "Carl:x:1028:100:C;,D:/var/services/homes/Carl:/bin/csh");
	EXPECT_EQ(Line(db_->pPWDQeloser, "CARL"), "Carl:2:c@example.com");
	std::string shadow = Line(db_->pPWDShadow, "CARL");
	ASSERT_EQ(shadow.rfind("Carl:$1$", 0), 0u) << shadow;
	size_t end = shadow.find(':', 5);
	std::string crypted = shadow.substr(5, end - 5);
	EXPECT_EQ(shadow.substr(end), ":19675:0:99999:7:::");
	std::string salt = crypted.substr(3, crypted.find('$', 3) - 3);
	EXPECT_EQ(salt.size(), 8u);
	EXPECT_EQ(Shell("openssl passwd -1 -salt '" + salt + "' password"), crypted + "\n");
	EXPECT_EQ(Line(db_->pPWDSMB, "CARL"),
	          "Carl:1028:E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C:"
	          "[U          ]:LCT-6553F100:");
	EXPECT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);

	/* Two creations never share a salt. */
	Fill("Dan", "password", 1029);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0);
	EXPECT_NE(Line(db_->pPWDShadow, "DAN").substr(4, 12), crypted.substr(0, 12));
}

TEST_F(UserSet, UpdateKeepsOrRenewsThePassword)
{
	IN_ACCOUNTS_SANDBOX();
	std::string smb = Line(db_->pPWDSMB, "ALICE");
	std::string shadow = Line(db_->pPWDShadow, "ALICE");
	ASSERT_EQ(QELOUserDBGet(db_, "ALICE", &u_), 0);
	/* The crypt text read back keeps the password and both hashes. */
	ASSERT_EQ(QELOUserDBSet(db_, "ALICE", 5, u_), 0);
	EXPECT_EQ(Line(db_->pPWDShadow, "ALICE"),
	          shadow.substr(0, shadow.find(':', 6)) + ":19675:0:99999:7::21000:");
	EXPECT_EQ(Line(db_->pPWDSMB, "ALICE").substr(0, 85), smb.substr(0, 85));
	EXPECT_EQ(Line(db_->pPWDName, "ALICE"),
	          "alice:x:1026:100:Alice;,Smith;;QA:/var/services/homes/alice:/bin/csh");

	/* A new password keeps the MD5 salt. */
	PQELOUSER n = nullptr;
	ASSERT_EQ(QELOUserAlloc(&n, "alice", "secret", 1026, 100, nullptr, "/h", nullptr, -1, 1,
	                        nullptr, 0),
	          0);
	ASSERT_EQ(QELOUserDBSet(db_, "ALICE", 5, n), 0);
	std::string now = Line(db_->pPWDShadow, "ALICE");
	EXPECT_EQ(now, "alice:" + Shell("openssl passwd -1 -salt abcdefgh secret").substr(0, 34) +
	                       ":19675:100000:99999:7:::");
	EXPECT_NE(Line(db_->pPWDSMB, "ALICE").substr(11, 65), smb.substr(11, 65));

	/* A stored text that is no MD5 crypt text gives a fresh salt. */
	ASSERT_EQ(QELOUserDBGet(db_, "GUEST", &u_), 0);
	ASSERT_EQ(QELOUserAlloc(&n, "guest", "pw", 1025, 100, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	ASSERT_EQ(QELOUserDBSet(db_, "GUEST", 5, n), 0);
	EXPECT_EQ(Line(db_->pPWDShadow, "GUEST").rfind("guest:$1$", 0), 0u);
	QELOUserFree(n);
}

TEST_F(UserSet, RenameDeleteAndReservedAccounts)
{
	IN_ACCOUNTS_SANDBOX();
	ASSERT_EQ(QELOUserDBGet(db_, "BOB", &u_), 0);
	PQELOUSER n = nullptr;
	ASSERT_EQ(QELOUserAlloc(&n, "robert", u_->szPasswd, 1027, 100, nullptr, nullptr, nullptr,
	                        -1, 0, nullptr, 0),
	          0);
	ASSERT_EQ(QELOUserDBSet(db_, "BOB", 3, n), 0);
	EXPECT_EQ(Line(db_->pPWDName, "BOB"), "<none>");
	EXPECT_EQ(Line(db_->pPWDSMB, "BOB"), "<none>");
	EXPECT_EQ(Line(db_->pPWDUID, "001027"), "ROBERT");
	/* A rename onto another user is refused. */
	ASSERT_EQ(QELOUserAlloc(&n, "alice", "x", 1027, 100, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	EXPECT_EQ(QELOUserDBSet(db_, "ROBERT", 6, n), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);

	/* admin (1024) and guest (1025, guest support on) are reserved. */
	ASSERT_EQ(QELOUserDBGet(db_, "ADMIN", &u_), 0);
	ASSERT_EQ(QELOUserAlloc(&n, "boss", "x", 1024, 100, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	EXPECT_EQ(QELOUserDBSet(db_, "ADMIN", 5, n), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_NOT_DELETABLE);
	ASSERT_EQ(QELOUserDBSet(db_, "ADMIN", 5, u_), 0);
	EXPECT_EQ(QELOUserDBDelete(db_, "GUEST"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_USER_NOT_DELETABLE);
	EXPECT_EQ(QELOUserDBDelete(db_, "NOSUCH"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_USER);

	/* Deleting a user keeps another user's record under the same id. */
	ASSERT_EQ(QELOUserAlloc(&n, "twin", "x", 1026, 100, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, n), 0);
	ASSERT_EQ(QELOUserDBDelete(db_, "TWIN"), 0);
	EXPECT_EQ(Line(db_->pPWDUID, "001026"), "ALICE");
	EXPECT_EQ(Line(db_->pPWDName, "TWIN"), "<none>");
	ASSERT_EQ(QELOUserDBDump(db_), 0);
	std::string passwd = ReadFile("/etc/passwd");
	EXPECT_EQ(passwd.find("\nadmin:"), passwd.rfind("\nadmin:")); /* one uid record */
	QELOUserFree(n);
}

TEST_F(UserSet, BadFieldsAreRefusedBeforeAnyChange)
{
	IN_ACCOUNTS_SANDBOX();
	const struct {
		const char *name, *gecos, *home, *shell, *mail;
		int code;
	} cases[] = {
	        {"eve", "a\nroot:x:0:0", nullptr, nullptr, nullptr, ERR_BAD_PARAMETER},
	        {"eve", nullptr, "/h:x", nullptr, nullptr, ERR_BAD_PARAMETER},
	        {"eve", nullptr, nullptr, "/bin/sh:", nullptr, ERR_BAD_PARAMETER},
	        {"eve", nullptr, nullptr, nullptr, "m\neve:31:", ERR_BAD_PARAMETER},
	        {"..", nullptr, nullptr, nullptr, nullptr, ERR_USER_RECORD},
	        {"e:ve", nullptr, nullptr, nullptr, nullptr, ERR_USER_RECORD},
	};
	auto before = Users(db_);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(QELOUserAlloc(&u_, c.name, "pw", 1030, 100, c.gecos, c.home, c.shell, -1,
		                        0, c.mail, 0),
		          0);
		EXPECT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), -1);
		EXPECT_EQ(SLIBErrGet(), c.code);
	}
	EXPECT_EQ(Users(db_), before);
	/* Nothing changed: the store is still sealed for other processes. */
	struct stat st;
	ASSERT_EQ(stat("/etc/passwd", &st), 0);
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_->pPWDName, st.st_mtime), 0);
}

TEST_F(UserSet, FreeUid)
{
	IN_ACCOUNTS_SANDBOX();
	auto set_current = [&](int v) {
		ASSERT_EQ(QELOBDbSet(db_->pPWDUID, "#CURRENT_UID", 12, &v, 4), 0);
	};
	set_current(2000);
	EXPECT_EQ(QELOUserGetFreeUid(db_), 2001);
	set_current(3072); /* the search starts over at 1024 */
	EXPECT_EQ(QELOUserGetFreeUid(db_), 1028);
	set_current(1026);
	EXPECT_EQ(QELOUserGetFreeUid(db_), 1028);
	for (int uid = 1024; uid <= 3072; uid++) {
		char key[16];
		std::snprintf(key, sizeof key, "%06d", uid);
		ASSERT_EQ(QELOBDbSet(db_->pPWDUID, key, 7, "X", 2), 0);
	}
	EXPECT_EQ(QELOUserGetFreeUid(db_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_FREE_UID);
}

TEST_F(UserSet, DumpWritesFilesTheJudgesAccept)
{
	IN_ACCOUNTS_SANDBOX();
	chmod("/etc/shadow", 0644);
	chmod("/usr/qelo/etc/private/smbpasswd", 0604);
	ASSERT_NO_FATAL_FAILURE(Reopen());
	Fill("carl", "password", 1028);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0);
	/* Until the dump the store reads as stale to others. */
	struct stat st;
	ASSERT_EQ(stat("/etc/passwd", &st), 0);
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_->pPWDName, st.st_mtime), 1);
	ASSERT_EQ(QELOUserDBDump(db_), 0) << std::hex << SLIBErrGet();

	EXPECT_EQ(ReadFile("/etc/passwd"),
	          "root:x:0:0:root:/root:/bin/sh\n"
	          "admin:x:1024:100:System default admin user:/var/services/homes/admin:/bin/sh\n"
	          "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n"
	          "alice:x:1026:100:Alice;,Smith;;QA:/var/services/homes/alice:/bin/csh\n"
	          "bob:x:1027:100::/var/services/homes/bob:/bin/csh\n"
	          "carl:x:1028:100::/var/services/homes/carl:/bin/csh\n"
	          "nobody:x:65534:65534:nobody:/nonexist:/sbin/nologin\n");
	EXPECT_EQ(ReadFile("/etc/qelouser.conf"),
	          "#$_@UID__INDEX@_$1027$\n"
	          "# record user misc, format \"user_name:user_privilege:user_mail\"\n"
	          "admin:0:\nalice:7:alice@example.com\ncarl:2:c@example.com\n");
	std::string smb = ReadFile("/usr/qelo/etc/private/smbpasswd");
	EXPECT_EQ(smb.find("root:"), std::string::npos);
	EXPECT_NE(smb.find("carl:1028:"), std::string::npos);
	const struct {
		const char *file;
		unsigned mode;
	} modes[] = {{"/etc/passwd", 0644},
	             {"/etc/qelouser.conf", 0644},
	             {"/etc/shadow", 0640},
	             {"/usr/qelo/etc/private/smbpasswd", 0600}};
	for (const auto &m : modes) {
		ASSERT_EQ(stat(m.file, &st), 0);
		EXPECT_EQ(st.st_mode & 0777, m.mode) << m.file;
	}
	for (const char *tmp : {"/etc/passwd.tmp", "/etc/shadow.tmp", "/etc/qelouser.conf.tmp"})
		EXPECT_FALSE(std::filesystem::exists(tmp)) << tmp;

	int status = -1;
	std::string out = Shell("pwck -r -q", &status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_EQ(Shell("getent passwd carl"),
	          "carl:x:1028:100::/var/services/homes/carl:/bin/csh\n");

	/* Sealed again: a new open finds nothing to do. */
	PQELOUSERDB again = nullptr;
	ASSERT_EQ(QELOUserDBOpenFile(&again, QELO_USER_DB_PREFIX), 0);
	EXPECT_EQ(QELOUserDBCheckAndRebuild(&again), 0);
	QELOUserDBClose(again);
}

/* The files holding hashes keep their owner and lose the bits of others;
 * the users' mail addresses keep their owner and mode; passwd becomes the
 * writer's with mode 0644, whatever it was. */
TEST_F(UserSet, DumpGivesEachAccountFileItsOwnerAndMode)
{
	IN_ACCOUNTS_SANDBOX();
	const struct {
		const char *file;
		uid_t uid;
		gid_t gid;
		mode_t mode;
		uid_t want_uid;
		gid_t want_gid;
		mode_t want_mode;
	} files[] = {
	        {"/etc/passwd", 5, 5, 0600, geteuid(), getegid(), 0644},
	        {"/etc/shadow", 0, 42, 0644, 0, 42, 0640},
	        {"/etc/qelouser.conf", 0, 100, 0640, 0, 100, 0640},
	        {"/usr/qelo/etc/private/smbpasswd", 7, 7, 0606, 7, 7, 0600},
	};
	for (const auto &f : files) {
		ASSERT_EQ(chown(f.file, f.uid, f.gid), 0) << f.file;
		ASSERT_EQ(chmod(f.file, f.mode), 0) << f.file;
	}
	ASSERT_NO_FATAL_FAILURE(Reopen());
	Fill("carl", "password", 1028);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0);
	ASSERT_EQ(QELOUserDBDump(db_), 0) << std::hex << SLIBErrGet();
	for (const auto &f : files) {
		SCOPED_TRACE(f.file);
		struct stat st;
		ASSERT_EQ(stat(f.file, &st), 0);
		EXPECT_EQ(st.st_uid, f.want_uid);
		EXPECT_EQ(st.st_gid, f.want_gid);
		EXPECT_EQ(st.st_mode & 07777, f.want_mode);
	}
}

/* A dump whose set of files cannot be put in place at the first try is
 * put in place before it returns, never left for the next call. */
TEST_F(UserSet, DumpWhoseRenameFailsOnceIsInPlaceWhenItReturns)
{
	IN_ACCOUNTS_SANDBOX();
	Fill("carl", "password", 1028);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0);
	/* The second rename (of the shadow file) refused once, the store
	 * still current: the failure is injected, as a change to the file
	 * itself would make the store stale. */
	EXPECT_EQ(qelo::test::WithNthSyscallFailing(__NR_rename, 2, EBUSY,
	                                            [&] { return QELOUserDBDump(db_) == 0; }),
	          qelo::test::NthFault::kPassed);
	const char *left[] = {"/etc/shadow.tmp", "/etc/passwd.tmp", "/etc/qelouser.conf.tmp",
	                      "/etc/passwd.tmp.complete", "/etc/passwd.tmp.old"};
	for (const char *path : left)
		EXPECT_FALSE(std::filesystem::exists(path)) << path;
	EXPECT_NE(ReadFile("/usr/qelo/etc/private/smbpasswd").find("\ncarl:1028:"),
	          std::string::npos);
	EXPECT_NE(ReadFile("/etc/passwd").find("\ncarl:x:1028:"), std::string::npos);
	EXPECT_NE(ReadFile("/etc/shadow").find("\ncarl:"), std::string::npos);
}

TEST_F(UserSet, FailedDumpOrCheckStopsWriters)
{
	IN_ACCOUNTS_SANDBOX();
	std::string passwd = ReadFile("/etc/passwd");
	Fill("carl", "password", 1028);
	ASSERT_EQ(QELOUserDBSet(db_, nullptr, 0, u_), 0);
	/* A dump that cannot write: the files stay, the store stays stale. */
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(100, [&] {
		return QELOUserDBDump(db_) == -1 && SLIBErrGet() == ERR_WRITE_FAILED &&
		       QELOUserDBDelete(db_, "CARL") == -1;
	}));
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	QELOUserDBClose(db_);
	db_ = QELOUserDBOpen();
	ASSERT_NE(db_, nullptr);
	EXPECT_EQ(QELOUserDBCheckExists(db_, "CARL", 4, nullptr, 0), 0);

	/* A check that fails opens no handle, for readers or writers, and
	 * makes no file; once the file is back the store opens again. */
	std::filesystem::rename("/etc/shadow", "/etc/shadow.away");
	QELOUserDBClose(db_);
	db_ = QELOUserDBOpen();
	EXPECT_EQ(db_, nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_DEVICE);
	EXPECT_FALSE(std::filesystem::exists("/etc/shadow"));
	std::filesystem::rename("/etc/shadow.away", "/etc/shadow");
	db_ = QELOUserDBOpen();
	ASSERT_NE(db_, nullptr);
	EXPECT_EQ(Get(db_, "ALICE", &u_), "alice");
	EXPECT_EQ(QELOUserDBCheckExists(db_, "CARL", 4, nullptr, 0), 0);
}

} // namespace

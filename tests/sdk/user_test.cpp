/* User records, account-file lines, and the user store over the account
 * files of the fixture appliance (sim/fixtures/accounts). */
#include "qelo/user.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/file_size_limit.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::Shell;
using qelo::test::WriteFile;

/* Runs the current test's body inside a sandbox of the account fixture. */
#define IN_ACCOUNTS_SANDBOX() QELO_RUN_IN_SANDBOX("base", "accounts")

void SetClock(long seconds)
{
	std::string conf = ReadFile("/sim/kernel.conf");
	WriteFile("/sim/kernel.conf", conf + "clock=" + std::to_string(seconds) + "\n");
}

/* ---- records and lines ---- */

TEST(UserRecord, AllocFillsGrowsAndRefuses)
{
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserAlloc(&u, "DOM\\carol", nullptr, 5, 6, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 3),
	          0);
	for (const char *t : {u->szPasswd, u->szGecos, u->szHomeDir, u->szShell, u->szMail}) {
		ASSERT_NE(t, nullptr);
		EXPECT_STREQ(t, "");
	}
	EXPECT_EQ(u->type, QELO_USER_TYPE_DOMAIN);

	ASSERT_EQ(QELOUserAlloc(&u, "a-much-longer-user-name", "pw", 1, 2, "gecos", "/home/x",
	                        "/bin/sh", 3, 1, "m@x", 0),
	          0);
	EXPECT_EQ(u->type, QELO_USER_TYPE_LOCAL);
	int big = u->cbAlloc;
	ASSERT_EQ(
	        QELOUserAlloc(&u, "b", nullptr, 1, 2, nullptr, nullptr, nullptr, 3, 1, nullptr, 0),
	        0);
	EXPECT_EQ(u->cbAlloc, big);

	/* A text inside the block itself is refused; the record stays. */
	EXPECT_EQ(QELOUserAlloc(&u, u->szName, nullptr, 9, 9, nullptr, nullptr, nullptr, 0, 0,
	                        nullptr, 0),
	          -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_STREQ(u->szName, "b");
	EXPECT_EQ(u->uid, 1);
	EXPECT_EQ(QELOUserAlloc(&u, "", nullptr, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0),
	          -1);
	QELOUserFree(u);
}

TEST(UserRecord, PasswdLinesRoundTrip)
{
	const char *lines[] = {
	        "alice:x:1026:100:Alice;,Smith;;QA:/var/services/homes/alice:/bin/csh",
	        "bob:x:1027:100::/var/services/homes/bob:/bin/csh",
	        "OSTRA\\carol:x:-1:-1:::",
	        "J\xC3\xBCrgen M:x:2000:101:\xC3\xA9t\xC3\xA9:/h:/bin/sh",
	};
	void *buf = nullptr;
	uint32_t cb = 0;
	char *line = nullptr;
	uint32_t cb_line = 0;
	for (const char *l : lines) {
		SCOPED_TRACE(l);
		ASSERT_EQ(QELOUserDBUnpackPasswd(l, &buf, &cb), 0);
		const auto *pw = static_cast<struct passwd *>(buf);
		EXPECT_STREQ(pw->pw_passwd, "x");
		QELOUSER u{};
		u.szName = pw->pw_name;
		u.uid = static_cast<int>(pw->pw_uid);
		u.gid = static_cast<int>(pw->pw_gid);
		u.szGecos = pw->pw_gecos;
		u.szHomeDir = pw->pw_dir;
		u.szShell = pw->pw_shell;
		int n = QELOUserDBPack(&u, &line, &cb_line);
		EXPECT_EQ(n, static_cast<int>(std::strlen(l)) + 1);
		EXPECT_STREQ(line, l);
	}
	std::free(line);
	std::free(buf);
}

TEST(UserRecord, ShadowLinesAndBadLines)
{
	void *buf = nullptr;
	uint32_t cb = 0;
	ASSERT_EQ(
	        QELOUserDBUnpackShadow("alice:$1$abc$def:20000:100000:99999:7::21000:", &buf, &cb),
	        0);
	auto *sp = static_cast<struct spwd *>(buf);
	EXPECT_STREQ(sp->sp_namp, "alice");
	EXPECT_STREQ(sp->sp_pwdp, "$1$abc$def");
	EXPECT_EQ(sp->sp_lstchg, 20000);
	EXPECT_EQ(sp->sp_min, 100000);
	EXPECT_EQ(sp->sp_max, 99999);
	EXPECT_EQ(sp->sp_inact, -1);
	EXPECT_EQ(sp->sp_expire, 21000);
	ASSERT_EQ(QELOUserDBUnpackShadow("bob:x:1::::::", &buf, &cb), 0);
	sp = static_cast<struct spwd *>(buf);
	EXPECT_EQ(sp->sp_min, -1);
	EXPECT_EQ(sp->sp_max, -1);

	const struct {
		const char *line;
		bool shadow;
		int code;
	} bad[] = {
	        {"a:b:c:d:e:f:g:h", true, ERR_BAD_RECORD},
	        {"a:x:1:2:g:h", false, ERR_BAD_RECORD},
	        {"a:x:1:2:g:h:s:t", false, ERR_BAD_RECORD},
	        {":x:1:2:g:h:s", false, ERR_USER_RECORD},
	        {":x:1:2:3:4:5:6:7", true, ERR_USER_RECORD},
	};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(c.shadow ? QELOUserDBUnpackShadow(c.line, &buf, &cb)
		                   : QELOUserDBUnpackPasswd(c.line, &buf, &cb),
		          -1);
		EXPECT_EQ(SLIBErrGet(), c.code);
	}
	std::free(buf);
	void *used = std::malloc(8);
	uint32_t zero = 0;
	EXPECT_EQ(QELOUserDBUnpackPasswd("a:x:1:2:g:h:s", &used, &zero), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	std::free(used);
}

TEST(UserRecord, PackRefusesLineBreaksAndColons)
{
	const struct {
		const char *gecos, *home, *shell;
	} cases[] = {
	        {"a\nroot2:x:0:0", "/h", "/bin/sh"},
	        {"g", "/h:/x", "/bin/sh"},
	        {"g", "/h", "/bin/sh:x"},
	        {"g", "/h\r", "/bin/sh"},
	};
	char *line = nullptr;
	uint32_t cb = 0;
	for (const auto &c : cases) {
		QELOUSER u{};
		u.szName = const_cast<char *>("eve");
		u.szGecos = const_cast<char *>(c.gecos);
		u.szHomeDir = const_cast<char *>(c.home);
		u.szShell = const_cast<char *>(c.shell);
		EXPECT_EQ(QELOUserDBPack(&u, &line, &cb), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	std::free(line);
}

TEST(UserRecord, NameRuleAndMd5Test)
{
	const std::string ue = "\xC3\xBC"; /* one non-ASCII character */
	std::string n64, n65;
	for (int i = 0; i < 64; i++)
		n64 += ue;
	n65 = n64 + ue;
	const struct {
		std::string name;
		int want;
	} names[] = {
	        {"", 0},    {"-a", 0},  {" a", 0},  {"a ", 0},    {"a b", 1},  {"a.b_c-d9", 1},
	        {"a@b", 0}, {"a:b", 0}, {"a,b", 0}, {"a\\b", 0},  {".", 0},    {"..", 0},
	        {"...", 1}, {n64, 1},   {n65, 0},   {"a\xC3", 0}, {"\xFF", 0},
	};
	for (const auto &c : names) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(QELOUserIsValidName(c.name.c_str()), c.want);
	}
	EXPECT_EQ(QELOUserIsPasswdMD5Encrypt("$1$abcdefgh"), 0);  /* 11 bytes */
	EXPECT_EQ(QELOUserIsPasswdMD5Encrypt("$1$abcdefgh$"), 0); /* 12 */
	EXPECT_EQ(QELOUserIsPasswdMD5Encrypt("$1$abcdefgh$x"), 1);
	EXPECT_EQ(QELOUserIsPasswdMD5Encrypt("!$1$abcdefgh$x"), 1);
	EXPECT_EQ(QELOUserIsPasswdMD5Encrypt(nullptr), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(UserRecord, GuestSupportReadOnce)
{
	IN_ACCOUNTS_SANDBOX();
	const struct {
		const char *file;
		int want;
	} cases[] = {
	        {"guestsupport=\"no\"\n", 0},
	        {"guestsupport=\"No\"\n", 1},
	        {"other=1\n", 1},
	        {nullptr, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file ? c.file : "(no file)");
		if (c.file)
			WriteFile("/etc.defaults/qeloinfo.conf", c.file);
		else
			std::filesystem::remove("/etc.defaults/qeloinfo.conf");
		pid_t pid = fork();
		if (pid == 0) {
			int first = QELOUserIsGuestSupport();
			WriteFile("/etc.defaults/qeloinfo.conf", "guestsupport=\"flip\"\n");
			_exit(first == c.want && QELOUserIsGuestSupport() == first ? 0 : 1);
		}
		int st = 0;
		waitpid(pid, &st, 0);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	}
}

/* ---- the store ---- */

/* Every record of the five trees, "tree key=value" ('#' keys included). */
std::multimap<std::string, std::string> Records(PQELOUSERDB db)
{
	std::multimap<std::string, std::string> out;
	const struct {
		const char *name;
		PQELOBDB tree;
	} trees[] = {{"name", db->pPWDName},
	             {"uid", db->pPWDUID},
	             {"smb", db->pPWDSMB},
	             {"misc", db->pPWDQeloser},
	             {"shadow", db->pPWDShadow}};
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (const auto &t : trees) {
		EXPECT_EQ(QELOBDbCursorSetType(t.tree, BDB_CURSOR_FIRST), 0);
		while (QELOBDbCursorGet(t.tree, 0, &key, &cb_key, &data, &cb_data) == 0) {
			EXPECT_EQ(QELOBDbCursorSetType(t.tree, BDB_CURSOR_NEXT), 0);
			out.emplace(std::string(t.name) + " " +
			                    std::string(static_cast<char *>(key), cb_key),
			            std::string(static_cast<char *>(data), cb_data));
		}
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return out;
}

/* The records without the bookkeeping ones that differ between builds. */
std::multimap<std::string, std::string> Users(PQELOUSERDB db)
{
	auto all = Records(db);
	for (auto it = all.begin(); it != all.end();) {
		size_t sp = it->first.find(' ');
		bool keep = it->first[sp + 1] != '#' || it->first.ends_with("#CURRENT_UID");
		it = keep ? std::next(it) : all.erase(it);
	}
	return all;
}

void Touch(const char *path, long delta)
{
	struct stat st;
	ASSERT_EQ(stat(path, &st), 0);
	struct timespec ts[2] = {{st.st_mtime + delta, 0}, {st.st_mtime + delta, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path, ts, 0), 0);
}

std::string Get(PQELOUSERDB db, const char *key, PQELOUSER *u)
{
	return QELOUserDBGet(db, key, u) == 0 ? (*u)->szName
	                                      : "<" + std::to_string(SLIBErrGet()) + ">";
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

	/* A temporary set left by another run is not taken as built. */
	for (const char *s : {".name.0966", ".misc.0966", ".shadow.0966", ".smb.0966", ".uid.0966"})
		std::filesystem::copy_file(std::string("/tmp/.db.user") + s,
		                           std::string("/tmp/.db.user.tmp") + s);
	PQELOBDB left = QELOBDbOpen("/tmp/.db.user.tmp.name.0966", O_RDWR, 0);
	ASSERT_NE(left, nullptr);
	ASSERT_EQ(QELOBDbSet(left, "ZED", 4, "zed:x:1:1:::", 13), 0);
	ASSERT_EQ(QELOBDbClose(left), 0);
	ASSERT_EQ(QELOUserDBRebuild(), 0);
	db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(Users(db), want);
	QELOUserDBClose(db);
	EXPECT_FALSE(std::filesystem::exists("/tmp/.db.user.tmp.name.0966"));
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

/* ---- records in the store, passwords, dump ---- */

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

	/* A check that fails leaves a handle for readers only. */
	std::filesystem::rename("/etc/shadow", "/etc/shadow.away");
	QELOUserDBClose(db_);
	db_ = QELOUserDBOpen();
	ASSERT_NE(db_, nullptr);
	EXPECT_EQ(Get(db_, "ALICE", &u_), "alice");
	EXPECT_EQ(QELOUserDBDelete(db_, "BOB"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_DEVICE);
	EXPECT_EQ(QELOUserDBDump(db_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_DEVICE);
	EXPECT_FALSE(std::filesystem::exists("/etc/shadow"));
}

} // namespace

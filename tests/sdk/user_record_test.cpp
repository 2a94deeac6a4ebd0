/* User records and account-file lines: allocation, packing and unpacking,
 * the name rule and the guest-support switch. */
#include "qelo/user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <unistd.h>

#include "slib/err.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::WriteFile;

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
		EXPECT_TRUE(qelo::test::InChild([&] {
			int first = QELOUserIsGuestSupport();
			WriteFile("/etc.defaults/qeloinfo.conf", "guestsupport=\"flip\"\n");
			return first == c.want && QELOUserIsGuestSupport() == first;
		}));
	}
}

} // namespace

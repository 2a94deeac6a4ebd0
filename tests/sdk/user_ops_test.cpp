/* The user operations: look-ups, listings, password restores and the notice
 * to the system daemon, over the fixture appliance's accounts
 * (sim/fixtures/accounts), each under its own hold of lock_pw. */
#include "qelo/user.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "slib/list.h"
#include "slib/lock.h"
#include "support/lock_probe.h"
#include "support/daemon.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::RecordingDaemon;
using qelo::test::Shell;
using qelo::test::WriteFile;

/* Published LM and NT hashes of "password" and of the empty password. */
constexpr char kLmPassword[] = "E52CAC67419A9A224A3B108F3FA6CB6D";
constexpr char kNtPassword[] = "8846F7EAEE8FB117AD06BDD830B7586C";
constexpr char kLmEmpty[] = "AAD3B435B51404EEAAD3B435B51404EE";
constexpr char kNtEmpty[] = "31D6CFE0D16AE931B73C59D7E0C089C0";

void JoinDomain()
{
	WriteFile("/usr/qelo/etc/smb.conf", "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n");
	WriteFile("/etc/qeloinfo.conf", ReadFile("/etc/qeloinfo.conf") + "runsamba=\"yes\"\n");
}

void SetDefault(const std::string &key, const std::string &value)
{
	std::string conf = ReadFile("/etc.defaults/qeloinfo.conf");
	std::string line = key + "=\"" + value + "\"\n";
	size_t at = conf.find(key + "=");
	if (at == std::string::npos)
		conf += line;
	else
		conf.replace(at, conf.find('\n', at) + 1 - at, line);
	WriteFile("/etc.defaults/qeloinfo.conf", conf);
}

std::vector<std::string> Items(const SLIBSZLIST *list)
{
	std::vector<std::string> out;
	for (int i = 0; const char *s = SzSLIBSzListGet(list, i); i++)
		out.emplace_back(s);
	return out;
}

/* Whether another process could take lock_pw exclusive right now. */
bool OthersCanWrite()
{
	return qelo::test::OthersCanLock(lock_pw);
}

std::string FileLine(const char *path, const std::string &name)
{
	std::string all = ReadFile(path);
	size_t at = all.rfind("\n" + name + ":", all.size());
	if (at == std::string::npos)
		at = all.rfind(name + ":", 0) == 0 ? 0 : std::string::npos;
	else
		at++;
	if (at == std::string::npos)
		return "<none>";
	return all.substr(at, all.find('\n', at) - at);
}

TEST(UserOps, LookupsByNameAndId)
{
	IN_ACCOUNTS_SANDBOX();
	JoinDomain();
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserGet("ALICE", &u), 0) << std::hex << SLIBErrGet();
	EXPECT_STREQ(u->szName, "alice");
	EXPECT_EQ(u->uid, 1026);
	EXPECT_STREQ(u->szMail, "alice@example.com");
	ASSERT_EQ(QELOUserGetByUid(1027, &u), 0);
	EXPECT_STREQ(u->szName, "bob");
	ASSERT_EQ(QELOUserGetByUid(0, &u), 0);
	EXPECT_STREQ(u->szName, "root");
	ASSERT_EQ(QELOUserGet("ostra\\CAROL", &u), 0);
	EXPECT_STREQ(u->szName, "OSTRA\\carol");

	char lm[33], nt[33];
	ASSERT_EQ(QELOUserGetSmbPasswd("Bob", lm, 33, nt, 33), 0);
	EXPECT_STREQ(lm, kLmPassword);
	EXPECT_STREQ(nt, kNtPassword);

	const struct {
		const char *what;
		std::function<int()> call;
		int code;
	} fails[] = {
	        {"unknown name", [&] { return QELOUserGet("nosuch", &u); }, ERR_NO_SUCH_USER},
	        {"no name", [&] { return QELOUserGet(nullptr, &u); }, ERR_BAD_PARAMETER},
	        {"no record", [&] { return QELOUserGet("alice", nullptr); }, ERR_BAD_PARAMETER},
	        {"not UTF-8", [&] { return QELOUserGet("\xff", &u); }, ERR_SYSTEM},
	        {"unknown id", [&] { return QELOUserGetByUid(4000, &u); }, ERR_NO_SUCH_USER},
	        {"LM size 32", [&] { return QELOUserGetSmbPasswd("bob", lm, 32, nt, 33); },
	         ERR_BAD_PARAMETER},
	        {"NT size 34", [&] { return QELOUserGetSmbPasswd("bob", lm, 33, nt, 34); },
	         ERR_BAD_PARAMETER},
	        {"domain user", [&] { return QELOUserGetSmbPasswd("OSTRA\\dave", lm, 33, nt, 33); },
	         ERR_NO_SUCH_USER},
	        {"no Samba line", [&] { return QELOUserGetSmbPasswd("root", lm, 33, nt, 33); },
	         ERR_NO_SUCH_USER},
	};
	for (const auto &f : fails) {
		SCOPED_TRACE(f.what);
		EXPECT_EQ(f.call(), -1);
		EXPECT_EQ(SLIBErrGet(), f.code);
	}
	QELOUserFree(u);
	EXPECT_TRUE(OthersCanWrite());
}

TEST(UserOps, ACallersOwnHoldSurvivesEveryOutcome)
{
	IN_ACCOUNTS_SANDBOX();
	ASSERT_EQ(ErrSLIBFileLock(lock_pw | LOCK_SH | LOCK_NB, 5), 0);
	PQELOUSER u = nullptr;
	char lm[33], nt[33];
	EXPECT_EQ(QELOUserGet("alice", &u), 0);
	EXPECT_EQ(QELOUserGet(nullptr, &u), -1);
	EXPECT_EQ(QELOUserGet("\xff", &u), -1);
	EXPECT_EQ(QELOUserGetSmbPasswd("alice", lm, 1, nt, 33), -1);
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	EXPECT_EQ(QELOUserEnum(&list, 8), -1);
	EXPECT_EQ(QELOUserEnum(&list, 1), 5);
	SLIBSzListFree(list);
	/* An exclusive request while this process holds lock_pw shared is
	 * refused at once; the shared hold stays all the same. */
	const char *text = "x";
	EXPECT_EQ(QELOUserSetPasswd(&u, &text, &text, &text, 1), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
	EXPECT_FALSE(OthersCanWrite());
	ASSERT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
	EXPECT_TRUE(OthersCanWrite());
	QELOUserFree(u);
}

TEST(UserOps, ALockHeldElsewhereFailsTheCall)
{
	IN_ACCOUNTS_SANDBOX();
	int ready[2], done[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(done), 0);
	pid_t pid = fork();
	if (pid == 0) {
		char c = 0;
		bool ok = ErrSLIBFileLock(lock_pw | LOCK_EX | LOCK_NB, 0) == 0;
		(void) !write(ready[1], &c, 1);
		(void) !read(done[0], &c, 1);
		_exit(ok ? 0 : 1);
	}
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	PQELOUSER u = nullptr;
	EXPECT_EQ(QELOUserGet("alice", &u), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
	ASSERT_EQ(write(done[1], &c, 1), 1);
	int status = -1;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(QELOUserGet("alice", &u), 0);
	QELOUserFree(u);
}

TEST(UserOps, ListingsFollowKindsAndTheListingRule)
{
	IN_ACCOUNTS_SANDBOX();
	JoinDomain();
	const struct {
		int kinds;
		std::vector<std::string> want;
	} cases[] = {
	        {1, {"admin", "alice", "bob", "guest", "nobody"}},
	        {2, {"OSTRA\\carol", "OSTRA\\dave"}},
	        {3, {"admin", "alice", "bob", "guest", "nobody", "OSTRA\\carol", "OSTRA\\dave"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.kinds);
		PSLIBSZLIST list = PslSLIBSzListAlloc(512);
		ASSERT_EQ(SLIBSzListPush(&list, "kept"), 0);
		EXPECT_EQ(QELOUserEnum(&list, c.kinds), static_cast<int>(c.want.size()));
		auto want = c.want;
		want.insert(want.begin(), "kept");
		EXPECT_EQ(Items(list), want);
		SLIBSzListFree(list);
		EXPECT_EQ(QELOUserTotalNum(c.kinds), static_cast<int>(c.want.size()));
	}
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	for (int kinds : {0, 8}) {
		EXPECT_EQ(QELOUserEnum(&list, kinds), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	PSLIBSZLIST none = nullptr;
	EXPECT_EQ(QELOUserEnum(&none, 1), -1);
	EXPECT_EQ(QELOUserTotalNum(4), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBSzListFree(list);

	PQELOLOCALUSERINFO head = nullptr;
	ASSERT_EQ(QELOLocalUserInfoEnum(&head), 5);
	std::string got;
	for (auto *n = head; n; n = n->pNext)
		got += std::string(n->szName) + "/" + std::to_string(n->uid) + "/" +
		       std::to_string(n->gid) + " ";
	EXPECT_EQ(got, "admin/1024/100 alice/1026/100 bob/1027/100 guest/1025/100 "
	               "nobody/65534/65534 ");
	QELOLocalUserInfoFree(&head);
	EXPECT_EQ(head, nullptr);
	QELOLocalUserInfoFree(&head);
	QELOLocalUserInfoFree(nullptr);
	EXPECT_TRUE(OthersCanWrite());
}

TEST(UserOps, DomainUsersNamedInWriteLists)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "shares");
	WriteFile("/usr/qelo/etc/smb.conf",
	          "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n" +
	                  ReadFile("/usr/qelo/etc/smb.conf").substr(9) +
	                  "[d1]\n\tpath=/volume1/d1\n\twrite list=OSTRA\\dave,alice,@staff\n"
	                  "[d2]\n\tpath=/volume1/d2\n\twrite list=OSTRA\\carol,OSTRA\\dave\n");
	WriteFile("/etc/qeloinfo.conf", ReadFile("/etc/qeloinfo.conf") + "runsamba=\"yes\"\n");
	const struct {
		int kinds;
		std::vector<std::string> want;
	} cases[] = {
	        {4, {"OSTRA\\dave", "OSTRA\\carol"}},
	        {5, {"OSTRA\\dave", "OSTRA\\carol", "admin", "alice", "bob", "guest", "nobody"}},
	        {6, {"OSTRA\\dave", "OSTRA\\carol", "OSTRA\\carol", "OSTRA\\dave"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.kinds);
		PSLIBSZLIST list = PslSLIBSzListAlloc(512);
		EXPECT_EQ(QELOUserEnum(&list, c.kinds), static_cast<int>(c.want.size()))
		        << std::hex << SLIBErrGet();
		EXPECT_EQ(Items(list), c.want);
		SLIBSzListFree(list);
	}

	/* A group holding "\\domain users" names every domain user. */
	WriteFile("/usr/qelo/etc/private/domain_group",
	          ReadFile("/usr/qelo/etc/private/domain_group") +
	                  "OSTRA\\domain users:S-1-5-21-513\n");
	WriteFile("/usr/qelo/etc/smb.conf",
	          ReadFile("/usr/qelo/etc/smb.conf") +
	                  "[a0]\n\tpath=/volume1/a0\n\twrite list=@OSTRA\\domain users\n");
	/* Written within the second the stores were built: moved on so that
	 * both are read again. */
	for (const char *path : {"/usr/qelo/etc/smb.conf", "/etc/group"}) {
		struct timespec later[2] = {{time(nullptr) + 5, 0}, {time(nullptr) + 5, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, path, later, 0), 0);
	}
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	EXPECT_EQ(QELOUserPushDUserUsed(&list), 2) << std::hex << SLIBErrGet();
	EXPECT_EQ(Items(list), (std::vector<std::string>{"OSTRA\\carol", "OSTRA\\dave"}));
	SLIBSzListFree(list);
	EXPECT_EQ(QELOUserPushDUserUsed(nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(UserOps, GuestIsListedOnlyWithGuestSupport)
{
	IN_ACCOUNTS_SANDBOX();
	SetDefault("guestsupport", "no");
	PQELOLOCALUSERINFO head = nullptr;
	ASSERT_EQ(QELOLocalUserInfoEnum(&head), 4);
	std::string got;
	for (auto *n = head; n; n = n->pNext)
		got += std::string(n->szName) + " ";
	EXPECT_EQ(got, "admin alice bob nobody ");
	QELOLocalUserInfoFree(&head);
	EXPECT_EQ(QELOUserTotalNum(1), 4);
}

TEST(UserOps, FreeAccountsNeverBelowZero)
{
	IN_ACCOUNTS_SANDBOX();
	std::string defaults = ReadFile("/etc.defaults/qeloinfo.conf");
	const struct {
		const char *line;
		int want;
	} cases[] = {
	        {"maxaccounts=\"100\"\n", 95}, {"", 0},
	        {"maxaccounts=\"\"\n", 0},     {"maxaccounts=\"3\"\n", 0},
	        {"maxaccounts=\"5\"\n", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		WriteFile("/etc.defaults/qeloinfo.conf", defaults + c.line);
		EXPECT_EQ(QELOUserGetFreeAccountNum(), c.want);
	}
}

TEST(UserOps, DaemonIsSignalledOnlyThroughAPidAboveOne)
{
	IN_ACCOUNTS_SANDBOX();
	EXPECT_EQ(QELOScemdNotify(47), 0); /* no pid file */
	for (const char *text : {"", "0\n", "1\n", "-1\n", "junk\n"}) {
		SCOPED_TRACE(text);
		WriteFile("/var/run/scemd.pid", text);
		EXPECT_EQ(QELOScemdNotify(47), 0);
	}
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
	WriteFile("/var/run/scemd.pid", std::to_string(gone) + "\n");
	EXPECT_EQ(QELOScemdNotify(47), -1);

	RecordingDaemon scemd("/var/run/scemd.pid");
	EXPECT_EQ(QELOScemdNotify(47), 0);
	ASSERT_TRUE(scemd.WaitForSignals(1));
	EXPECT_EQ(scemd.Signals(), std::vector<int>{47});
}

/* ---- password restores ---- */

struct Entry {
	PQELOUSER user;
	const char *crypt, *lm, *nt;
};

int SetPasswd(const std::vector<Entry> &entries)
{
	std::vector<PQELOUSER> users;
	std::vector<const char *> crypt, lm, nt;
	for (const auto &e : entries) {
		users.push_back(e.user);
		crypt.push_back(e.crypt);
		lm.push_back(e.lm);
		nt.push_back(e.nt);
	}
	return QELOUserSetPasswd(users.data(), crypt.data(), lm.data(), nt.data(),
	                         static_cast<int>(entries.size()));
}

PQELOUSER Named(const char *name)
{
	PQELOUSER u = nullptr;
	EXPECT_EQ(QELOUserAlloc(&u, name, nullptr, 0, 0, nullptr, nullptr, nullptr, -1, 0, nullptr,
	                        0),
	          0);
	return u;
}

constexpr char kCrypt[] = "$1$saltsalt$5CfMo0EPuuBmQUOhoVCZ0/";

TEST(UserOps, SetPasswdRestoresTheTextsAndWritesTheFiles)
{
	IN_ACCOUNTS_SANDBOX();
	RecordingDaemon scemd("/var/run/scemd.pid");
	PQELOUSER alice = Named("ALICE"), bob = Named("bob");
	ASSERT_EQ(SetPasswd({{alice, kCrypt, kLmEmpty, kNtEmpty},
	                     {nullptr, kCrypt, kLmEmpty, kNtEmpty},
	                     {bob, kCrypt, nullptr, kNtEmpty}}),
	          0)
	        << std::hex << SLIBErrGet();
	EXPECT_EQ(FileLine("/etc/shadow", "alice"),
	          std::string("alice:") + kCrypt + ":20000:0:99999:7::21000:");
	EXPECT_EQ(FileLine("/usr/qelo/etc/private/smbpasswd", "alice"),
	          std::string("alice:1026:") + kLmEmpty + ":" + kNtEmpty +
	                  ":[U          ]:LCT-4E2A1C00:");
	/* The entry with a missing text was passed over. */
	EXPECT_EQ(FileLine("/etc/shadow", "bob"),
	          "bob:$1$12345678$o2n/JiO/h5VviOInWJ4OQ/:20000:0:99999:7:::");
	char lm[33], nt[33];
	ASSERT_EQ(QELOUserGetSmbPasswd("alice", lm, 33, nt, 33), 0);
	EXPECT_STREQ(lm, kLmEmpty);
	EXPECT_STREQ(nt, kNtEmpty);
	int status = -1;
	std::string out = Shell("pwck -r -q", &status);
	EXPECT_EQ(status, 0) << out;
	struct stat st;
	ASSERT_EQ(stat("/usr/qelo/etc/private/smbpasswd", &st), 0);
	EXPECT_EQ(st.st_mode & 007, 0u);

	/* Every call tells the daemon, the empty and the refused ones too. */
	const char *none = nullptr;
	EXPECT_EQ(QELOUserSetPasswd(&alice, &none, &none, &none, 0), 0);
	EXPECT_EQ(QELOUserSetPasswd(nullptr, nullptr, nullptr, nullptr, 1), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(scemd.Signals(), (std::vector<int>{47, 47, 47}));
	QELOUserFree(alice);
	QELOUserFree(bob);
	EXPECT_TRUE(OthersCanWrite());
}

TEST(UserOps, SetPasswdRefusesTextsThatWouldSplitALine)
{
	IN_ACCOUNTS_SANDBOX();
	std::string shadow = ReadFile("/etc/shadow");
	std::string smb = ReadFile("/usr/qelo/etc/private/smbpasswd");
	PQELOUSER alice = Named("alice"), bob = Named("bob");
	const Entry bad[] = {
	        {bob, "x\nroot::0:0:99999:7:::", kLmEmpty, kNtEmpty},
	        {bob, "x:0", kLmEmpty, kNtEmpty},
	        {bob, kCrypt, "A:B", kNtEmpty},
	        {bob, kCrypt, kLmEmpty, "A\r\nB"},
	};
	for (const auto &e : bad) {
		SCOPED_TRACE(e.crypt);
		/* The good entry before the bad one is not written either. */
		EXPECT_EQ(SetPasswd({{alice, kCrypt, kLmEmpty, kNtEmpty}, e}), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(ReadFile("/etc/shadow"), shadow);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/private/smbpasswd"), smb);
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserGet("alice", &u), 0);
	EXPECT_STRNE(u->szPasswd, kCrypt);
	QELOUserFree(u);
	QELOUserFree(alice);
	QELOUserFree(bob);
}

TEST(UserOps, BatchesThatChangeNoOneLeaveTheFilesTheTruth)
{
	IN_ACCOUNTS_SANDBOX();
	std::string shadow = ReadFile("/etc/shadow");
	PQELOUSER root = Named("root"), ghost = Named("ghost"), bob = Named("bob");
	/* root has a shadow line but no Samba line: its shadow line is
	 * rewritten in the store, yet nobody is changed whole, nothing is
	 * written, and the store must not keep the half change. */
	EXPECT_EQ(SetPasswd({{root, kCrypt, kLmEmpty, kNtEmpty},
	                     {ghost, kCrypt, kLmEmpty, kNtEmpty}}),
	          -1);
	EXPECT_EQ(ReadFile("/etc/shadow"), shadow);
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserGet("root", &u), 0);
	EXPECT_STREQ(u->szPasswd, "*");

	/* With a user changed whole in the batch, root's line goes along. */
	ASSERT_EQ(
	        SetPasswd({{root, kCrypt, kLmEmpty, kNtEmpty}, {bob, kCrypt, kLmEmpty, kNtEmpty}}),
	        0);
	EXPECT_EQ(FileLine("/etc/shadow", "root"),
	          std::string("root:") + kCrypt + ":20000:0:99999:7:::");
	EXPECT_EQ(FileLine("/usr/qelo/etc/private/smbpasswd", "root"), "<none>");
	EXPECT_EQ(FileLine("/usr/qelo/etc/private/smbpasswd", "bob").substr(9, 65),
	          std::string(kLmEmpty) + ":" + kNtEmpty);
	QELOUserFree(u);
	QELOUserFree(root);
	QELOUserFree(ghost);
	QELOUserFree(bob);
}

/* Two processes restoring passwords at once: every change reported done is
 * in the account files at the end, and no change reported failed is. Each
 * writer works on users of its own, so that no change overwrites another. */
TEST(UserOps, ConcurrentWritersLoseNoReportedChange)
{
	IN_ACCOUNTS_SANDBOX();
	constexpr int kUsers = 50;
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	PQELOUSER u = nullptr;
	for (int w = 0; w < 2; w++) {
		for (int i = 0; i < kUsers; i++) {
			std::string name =
			        std::string(1, static_cast<char>('p' + w)) + std::to_string(i);
			ASSERT_EQ(QELOUserAlloc(&u, name.c_str(), kCrypt, 1100 + kUsers * w + i,
			                        100, nullptr, nullptr, nullptr, -1, 0, nullptr, 0),
			          0);
			ASSERT_EQ(QELOUserDBSet(db, nullptr, 0, u), 0);
		}
	}
	ASSERT_EQ(QELOUserDBDump(db), 0);
	QELOUserDBClose(db);
	QELOUserFree(u);
	/* Each user's crypt text as created, which a failed change keeps. */
	std::vector<std::string> before[2];
	for (int w = 0; w < 2; w++) {
		for (int i = 0; i < kUsers; i++)
			before[w].push_back(
			        FileLine("/etc/shadow", std::string(1, static_cast<char>('p' + w)) +
			                                        std::to_string(i)));
	}

	int fds[2][2];
	pid_t pids[2];
	for (int w = 0; w < 2; w++) {
		ASSERT_EQ(pipe(fds[w]), 0);
		pids[w] = fork();
		if (pids[w] == 0) {
			std::string done;
			for (int i = 0; i < kUsers; i++) {
				std::string name = std::string(1, static_cast<char>('p' + w)) +
				                   std::to_string(i);
				std::string crypt =
				        "$1$w" + std::to_string(w) + "$changed" + std::to_string(i);
				PQELOUSER one = Named(name.c_str());
				const char *c = crypt.c_str(), *lm = kLmEmpty, *nt = kNtEmpty;
				done.push_back(QELOUserSetPasswd(&one, &c, &lm, &nt, 1) == 0 ? '1'
				                                                             : '0');
				QELOUserFree(one);
			}
			(void) !write(fds[w][1], done.data(), done.size());
			_exit(0);
		}
		close(fds[w][1]);
	}
	std::string done[2];
	for (int w = 0; w < 2; w++) {
		char buf[kUsers];
		ASSERT_EQ(read(fds[w][0], buf, kUsers), kUsers);
		done[w].assign(buf, kUsers);
		int status = -1;
		ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
		EXPECT_EQ(status, 0);
	}
	int changed = 0;
	for (int w = 0; w < 2; w++) {
		for (int i = 0; i < kUsers; i++) {
			std::string name =
			        std::string(1, static_cast<char>('p' + w)) + std::to_string(i);
			std::string line = FileLine("/etc/shadow", name);
			std::string old =
			        before[w][i].substr(0, before[w][i].find(':', name.size() + 1));
			std::string want = done[w][i] == '1'
			                           ? name + ":$1$w" + std::to_string(w) +
			                                     "$changed" + std::to_string(i)
			                           : old;
			EXPECT_EQ(line.substr(0, line.find(':', name.size() + 1)), want);
			changed += done[w][i] == '1';
		}
	}
	/* A writer waits for the other's hold; only a machine too busy to
	 * finish one change in 5 seconds would refuse them all. */
	EXPECT_GT(changed, 0);
}

} // namespace

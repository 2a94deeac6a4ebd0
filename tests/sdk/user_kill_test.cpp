/* A writer of the user store killed at a sample of its system calls, in a
 * change of 400 users with its dump and in a rebuild: the next open must
 * read the store the account files describe (the old one, the new one, or
 * a rebuild), never a mix of the two; the same for that change made as one
 * batch of QELOUserSet, killed at its page writes. And a rename killed at
 * its renames and syncs: after one more change the account files are all
 * old or all new, and the groups and shares follow them. And the tree
 * syncs that one change makes, counted.
 *
 * Each loop kills at a sample of its calls, the first two and the last
 * two among them; QELO_KILL_EVERY_CALL=1 in the environment kills at every
 * call (run the program directly for that, as root: it takes longer than a
 * CTest entry may). */
#include "qelo/user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qelo/group.h"
#include "qelo/share.h"
#include "slib/err.h"
#include "slib/unicode.h"
#include "support/inside.h"
#include "support/kill_point.h"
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

constexpr int kUsers = 400;

/* Every record of the five trees except the stamps and marks. */
std::multimap<std::string, std::string> Users(PQELOUSERDB db)
{
	std::multimap<std::string, std::string> out;
	PQELOBDB trees[] = {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDQeloser,
	                    db->pPWDShadow};
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(QELOBDbCursorSetType(trees[i], BDB_CURSOR_FIRST), 0);
		while (QELOBDbCursorGet(trees[i], 0, &key, &cb_key, &data, &cb_data) == 0) {
			EXPECT_EQ(QELOBDbCursorSetType(trees[i], BDB_CURSOR_NEXT), 0);
			std::string k(static_cast<char *>(key), cb_key);
			if (k.rfind("#QELO@", 0) == 0)
				continue;
			out.emplace(std::to_string(i) + " " + k,
			            std::string(static_cast<char *>(data), cb_data));
		}
		EXPECT_EQ(SLIBErrGet(), ERR_END_OF_DATA);
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return out;
}

void WriteAccounts()
{
	std::string passwd = "root:x:0:0:root:/root:/bin/sh\n",
	            shadow = "root:*:20000:0:99999:7:::\n",
	            misc = "#$_@UID__INDEX@_$1423$\n# record user misc, format "
	                   "\"user_name:user_privilege:user_mail\"\n",
	            smb;
	for (int i = 0; i < kUsers; i++) {
		std::string name = "user" + std::to_string(i), uid = std::to_string(1024 + i);
		passwd += name + ":x:" + uid + ":100:User " + std::to_string(i) +
		          ":/var/services/homes/" + name + ":/bin/csh\n";
		shadow += name + ":$1$abcdefgh$G//4keteveJp0qb8z2DxG/:20000:0:99999:7:::\n";
		misc += name + ":0:" + name + "@example.com\n";
		smb += name + ":" + uid +
		       ":E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C:[U      "
		       "    "
		       "]:LCT-4E2A1C00:\n";
	}
	WriteFile("/etc/passwd", passwd);
	WriteFile("/etc/shadow", shadow);
	WriteFile("/etc/qelouser.conf", misc);
	WriteFile("/usr/qelo/etc/private/smbpasswd", smb);
}

/* The writer's two jobs, run by the test below in a child under strace. */
TEST(InnerUserKillWriter, Change)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	PQELOUSER u = nullptr;
	for (int i = 0; i < kUsers; i++) {
		std::string key = "USER" + std::to_string(i);
		ASSERT_EQ(QELOUserDBGet(db, key.c_str(), &u), 0);
		std::string gecos = "changed " + std::to_string(i);
		QELOUSER changed = *u;
		changed.szGecos = gecos.data();
		changed.privilege = 1;
		ASSERT_EQ(QELOUserDBSet(db, key.c_str(), static_cast<int>(key.size()), &changed),
		          0);
	}
	QELOUserFree(u);
	ASSERT_EQ(QELOUserDBDump(db), 0);
	QELOUserDBClose(db);
}

/* The change of the Change job as one batch of QELOUserSet, whose store
 * is sealed by closing its trees. */
TEST(InnerUserKillWriter, Batch)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	std::vector<std::string> names(kUsers), gecos(kUsers);
	std::vector<PQELOUSER> stored(kUsers), users(kUsers);
	std::vector<QELOUSER> changed(kUsers);
	std::vector<const char *> old(kUsers);
	for (int i = 0; i < kUsers; i++) {
		names[i] = "user" + std::to_string(i);
		gecos[i] = "changed " + std::to_string(i);
		std::string key = "USER" + std::to_string(i);
		ASSERT_EQ(QELOUserDBGet(db, key.c_str(), &stored[i]), 0);
		changed[i] = *stored[i];
		changed[i].szGecos = gecos[i].data();
		changed[i].privilege = 1;
		old[i] = names[i].c_str();
		users[i] = &changed[i];
	}
	QELOUserDBClose(db);
	EXPECT_EQ(UserSetInternal(old.data(), users.data(), kUsers), 0) << std::hex << SLIBErrGet();
	for (PQELOUSER u : stored)
		QELOUserFree(u);
}

TEST(InnerUserKillWriter, Rebuild)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	QELOUserDBClose(db);
}

/* The stored user, given another name when asked, as a caller passes it
 * back (its crypt text keeps the password). */
PQELOUSER StoredAs(const char *key, const char *new_name)
{
	PQELOUSERDB db = QELOUserDBOpen();
	PQELOUSER s = nullptr, u = nullptr;
	EXPECT_EQ(QELOUserDBGet(db, key, &s), 0) << key;
	QELOUserDBClose(db);
	if (s) {
		EXPECT_EQ(QELOUserAlloc(&u, new_name ? new_name : s->szName, s->szPasswd, s->uid,
		                        s->gid, s->szGecos, s->szHomeDir, s->szShell, s->expire,
		                        s->bNoPasswdChange, s->szMail, s->privilege),
		          0);
	}
	QELOUserFree(s);
	return u;
}

TEST(InnerUserKillWriter, Rename)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	PQELOUSER u = StoredAs("ALICE", "alicia");
	ASSERT_EQ(QELOUserSet("alice", u), 0) << std::hex << SLIBErrGet();
	QELOUserFree(u);
}

TEST(InnerUserKillWriter, GroupRename)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	PQELOGROUP g = nullptr;
	ASSERT_EQ(QELOGroupGet("staff", &g), 0);
	std::string name = "team";
	g->szName = name.data();
	ASSERT_EQ(QELOGroupSet("staff", g), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(g);
}

TEST(InnerUserKillWriter, ShareRebuild)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by PendingRenames";
	PQELOSHAREDB shares = QELOShareDBOpen();
	ASSERT_NE(shares, nullptr);
	QELOShareDBClose(shares);
}

TEST(InnerUserKillWriter, Create)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserSetSyncs";
	PQELOUSER u = nullptr;
	ASSERT_EQ(QELOUserAlloc(&u, "carol", "secret1", -1, -1, nullptr, nullptr, nullptr, -1, 0,
	                        nullptr, 0),
	          0);
	ASSERT_EQ(QELOUserSet(nullptr, u), 0) << std::hex << SLIBErrGet();
	QELOUserFree(u);
}

constexpr char kSave[] = "/root/save";

void Restore(bool touch_passwd)
{
	/* The files first, then the trees, sealed later than the files
	 * changed (a tick later: the seal must be after the last change). */
	int status = -1;
	std::string out = Shell(std::string("cp -a ") + kSave + "/passwd " + kSave + "/shadow " +
	                                kSave + "/qelouser.conf /etc/ && cp -a " + kSave +
	                                "/smbpasswd /usr/qelo/etc/private/ && rm -f /tmp/.db.user* "
	                                "&& cp -a " +
	                                kSave +
	                                "/.db.user.* /tmp/ && sleep 0.02 "
	                                "&& touch /tmp/.db.user*",
	                        &status);
	ASSERT_EQ(status, 0) << out;
	if (touch_passwd) {
		struct timespec ts[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, "/etc/passwd", ts, 0), 0);
	}
}

/* The calls a loop kills at among count: the first two, the last two and
 * spread more evenly between them (every call in the whole loop). */
std::vector<int> KillPoints(int count, int spread)
{
	std::vector<int> points = qelo::test::SampleCalls(count, static_cast<size_t>(spread) + 2);
	points.insert(points.end(), {2, count - 1});
	std::sort(points.begin(), points.end());
	points.erase(std::unique(points.begin(), points.end()), points.end());
	std::erase_if(points, [count](int when) { return when < 1 || when > count; });
	return points;
}

/* Says which point of the loop is judged now, the call killed and the
 * count of such calls; the trace of a failure names it too. */
std::string Point(size_t n, const std::vector<int> &points, const std::string &call, int count)
{
	const std::string what =
	        call + " #" + std::to_string(points[n]) + " of " + std::to_string(count);
	qelo::test::TellPoint(n + 1, points.size(), what);
	return "killed at " + what;
}

/* Runs a writer job under strace, killed at the when-th call of syscall
 * (0: not killed). With count, the job's calls of the syscall are counted. */
void RunWriter(const std::string &job, const std::string &syscall, int when, int *count = nullptr)
{
	std::string out;
	int status = qelo::test::RunSelfTraced(
	        {"QELO_KILL_WRITER=1"}, "InnerUserKillWriter." + job,
	        {.trace = syscall, .out = "/root/trace", .kill = syscall, .when = when}, &out);
	if (when == 0) {
		ASSERT_EQ(status, 0) << out;
	}
	if (count)
		*count = static_cast<int>(
		        qelo::test::TracedCalls(ReadFile("/root/trace"), syscall).size());
}

TEST(UserKill, KilledWriterNeverLeavesAMixedStoreInUse)
{
	QELO_RUN_IN_SANDBOX("base", "accounts");
	WriteAccounts();
	PQELOUSERDB db = QELOUserDBOpen();
	ASSERT_NE(db, nullptr);
	QELOUserDBClose(db);
	int status = -1;
	Shell(std::string("mkdir -p ") + kSave +
	              " && cp -a /etc/passwd /etc/shadow "
	              "/etc/qelouser.conf /usr/qelo/etc/private/smbpasswd /tmp/.db.user.*.0966 " +
	              kSave,
	      &status);
	ASSERT_EQ(status, 0);

	/* Page writes of the trees (densest: the last ones seal the store),
	 * the files' writes, renames and syncs; spread: points of the sample
	 * besides the first two and the last two calls. */
	const struct {
		const char *job, *call;
		int spread;
	} plan[] = {
	        {"Change", "pwrite64", 5}, {"Change", "write", 1},     {"Change", "rename", 2},
	        {"Change", "fsync", 1},    {"Rebuild", "pwrite64", 3}, {"Rebuild", "rename", 2},
	};
	int runs = 0, killed_states = 0;
	for (const auto &p : plan) {
		const char *job = p.job, *call = p.call;
		bool rebuild = std::strcmp(job, "Rebuild") == 0;
		{
			Restore(rebuild);
			int count = 0;
			RunWriter(job, call, 0, &count);
			const std::vector<int> sample = KillPoints(count, p.spread);
			for (size_t n = 0; n < sample.size(); ++n) {
				const int when = sample[n];
				SCOPED_TRACE(
				        Point(n, sample, std::string(job) + ": " + call, count));
				Restore(rebuild);
				RunWriter(job, call, when);
				runs++;
				PQELOUSERDB next = QELOUserDBOpen();
				ASSERT_NE(next, nullptr) << std::hex << SLIBErrGet();
				Shell("rm -f /tmp/verify.*");
				PQELOUSERDB fresh = nullptr;
				ASSERT_EQ(QELOUserDBOpenFile(&fresh, "/tmp/verify"), 1);
				auto got = Users(next), want = Users(fresh);
				EXPECT_EQ(got.size(), want.size());
				EXPECT_TRUE(got == want);
				killed_states += got == want ? 1 : 0;
				QELOUserDBClose(next);
				QELOUserDBClose(fresh);
			}
		}
	}
	EXPECT_GT(runs, 25);
	EXPECT_EQ(killed_states, runs);
}

/* This seal writes each tree out by closing it, and the marker's records
 * fill many pages: a kill at any page write, the marker's included, must
 * leave no stamped marker over records half written. */
TEST(UserKill, BatchKilledAtAnyPageWriteNeverLeavesAMixedStoreInUse)
{
	QELO_RUN_IN_SANDBOX("base", "accounts");
	WriteAccounts();
	QELOUserDBClose(QELOUserDBOpen());
	int status = -1;
	Shell(std::string("mkdir -p ") + kSave +
	              " && cp -a /etc/passwd /etc/shadow /etc/qelouser.conf "
	              "/usr/qelo/etc/private/smbpasswd /tmp/.db.user.*.0966 " +
	              kSave,
	      &status);
	ASSERT_EQ(status, 0);
	Restore(false);
	int count = 0;
	RunWriter("Batch", "pwrite64", 0, &count);
	EXPECT_GT(count, 20);

	const std::vector<int> points = KillPoints(count, 8);
	for (size_t n = 0; n < points.size(); ++n) {
		const int when = points[n];
		SCOPED_TRACE(Point(n, points, "pwrite64", count));
		Restore(false);
		RunWriter("Batch", "pwrite64", when);
		PQELOUSERDB next = QELOUserDBOpen(), fresh = nullptr;
		ASSERT_NE(next, nullptr) << std::hex << SLIBErrGet();
		Shell("rm -f /tmp/verify.*");
		ASSERT_EQ(QELOUserDBOpenFile(&fresh, "/tmp/verify"), 1);
		EXPECT_TRUE(Users(next) == Users(fresh));
		QELOUserDBClose(next);
		QELOUserDBClose(fresh);
	}
}

} // namespace

namespace
{

/* Which name the lines of the renamed user carry in each account file. */
std::string NamesInAccountFiles()
{
	std::string out;
	for (const char *path : {"/etc/passwd", "/etc/shadow", "/etc/qelouser.conf",
	                         "/usr/qelo/etc/private/smbpasswd"}) {
		std::string text = "\n" + ReadFile(path);
		bool old_name = text.find("\nalice:") != std::string::npos;
		bool new_name = text.find("\nalicia:") != std::string::npos;
		out += old_name == new_name ? "?" : old_name ? "o" : "n";
	}
	return out;
}

/* The Samba hashes of the user's line, whatever its name. */
std::string Hashes()
{
	return Shell("grep -E '^alic(e|ia):' /usr/qelo/etc/private/smbpasswd | cut -d: -f3,4");
}

/* How often the member lists of /etc/group and the user lists of smb.conf
 * name the user (in any letter case) by name. */
int Listed(const std::string &name)
{
	return std::stoi(Shell("{ cut -d: -f4 /etc/group; grep -E '(invalid users|read "
	                       "list|write list)=' /usr/qelo/etc/smb.conf | cut -d= -f2; } | "
	                       "tr ',' '\\n' | grep -cix '" +
	                       name + "'"));
}

/* The account files, stores, shares, chroot list and home folders, saved
 * once and put back before each kill. */
void SaveAppliance()
{
	int status = -1;
	std::string out = Shell(std::string("rm -rf ") + kSave + " && mkdir -p " + kSave +
	                                "/db && cp -a /etc /usr/qelo/etc/private "
	                                "/usr/qelo/etc/smb.conf /usr/qelo/etc/ftpchroot.conf "
	                                "/var/services/homes " +
	                                kSave + " && cp -a /tmp/.db.* " + kSave + "/db/",
	                        &status);
	ASSERT_EQ(status, 0) << out;
}

void RestoreAppliance()
{
	int rc = -1;
	std::string out = Shell(std::string("rm -f /tmp/.db.* && cp -a ") + kSave +
	                                "/db/. /tmp/ && rsync -a --delete " + kSave +
	                                "/etc/ /etc/ && rsync -a --delete " + kSave +
	                                "/private/ /usr/qelo/etc/private/ && rm -rf "
	                                "/usr/qelo/etc/smb.conf.tmp && cp -a " +
	                                kSave + "/smb.conf " + kSave +
	                                "/ftpchroot.conf /usr/qelo/etc/ && rsync -a --delete " +
	                                kSave + "/homes/ /var/services/homes/",
	                        &rc);
	ASSERT_EQ(rc, 0) << out;
}

/* Kills the rename at its calls of syscall in turn; after each, one more
 * change must find the account files all old or all new, with the groups,
 * the shares, the Samba hashes and the account checker agreeing. */
void KillRenameAtItsCalls(const char *call)
{
	/* Stores made, and the files in the form the system writes them. */
	WriteFile("/etc/qeloinfo.conf",
	          ReadFile("/etc/qeloinfo.conf") + "userHomeEnable=\"yes\"\n");
	std::unique_ptr<QELOUSER, void (*)(PQELOUSER)> bob(StoredAs("BOB", nullptr), QELOUserFree);
	ASSERT_EQ(QELOUserSet("bob", bob.get()), 0) << std::hex << SLIBErrGet();
	int status = -1;
	std::string pwck_before = Shell("pwck -r -q", &status);
	const int pwck_status = status;
	SaveAppliance();
	const std::string hashes = Hashes();
	ASSERT_EQ(hashes.size(), 66u) << hashes;
	const int listed = Listed("alice");
	ASSERT_EQ(listed, 3);
	ASSERT_EQ(Listed("alicia"), 0);
	RestoreAppliance();
	int count = 0;
	RunWriter("Rename", call, 0, &count);
	EXPECT_GT(count, 6);
	const std::vector<int> points = KillPoints(count, 4);
	for (size_t n = 0; n < points.size(); ++n) {
		SCOPED_TRACE(Point(n, points, call, count));
		RestoreAppliance();
		RunWriter("Rename", call, points[n]);
		/* One more change, of another user. */
		ASSERT_EQ(QELOUserSet("bob", bob.get()), 0) << std::hex << SLIBErrGet();
		const std::string names = NamesInAccountFiles();
		ASSERT_TRUE(names == "oooo" || names == "nnnn") << names;
		EXPECT_EQ(Hashes(), hashes);
		const bool renamed = names == "nnnn";
		EXPECT_EQ(Listed("alice"), renamed ? 0 : listed);
		EXPECT_EQ(Listed("alicia"), renamed ? listed : 0);
		/* The chroot list and the home folder follow too. */
		EXPECT_EQ(Shell("grep -x alicia /usr/qelo/etc/ftpchroot.conf; grep -x alice "
		                "/usr/qelo/etc/ftpchroot.conf"),
		          renamed ? "alicia\n" : "alice\n");
		EXPECT_EQ(Shell("ls /var/services/homes"),
		          renamed ? "alicia\nbob\n" : "alice\nbob\n");
		EXPECT_EQ(Shell("pwck -r -q", &status), pwck_before);
		EXPECT_EQ(status, pwck_status);
		EXPECT_NE(access("/etc/passwd.renames", F_OK), 0);
	}
}

TEST(UserKill, RenameKilledAtAnyRenameLeavesAccountsGroupsAndSharesInStep)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	KillRenameAtItsCalls("rename");
}

TEST(UserKill, RenameKilledAtAnySyncLeavesAccountsGroupsAndSharesInStep)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	KillRenameAtItsCalls("fsync");
}

/* A group rename killed at its renames and syncs: after one more
 * group change the group is stored under one name, and the shares name it
 * by that name. */
void KillGroupRenameAtItsCalls(const char *call)
{
	auto group_entries = [] {
		return Shell("grep -o '@[a-z]*' /usr/qelo/etc/smb.conf | sort -u");
	};
	RestoreAppliance();
	ASSERT_EQ(group_entries(), "@staff\n");
	int count = 0;
	RunWriter("GroupRename", call, 0, &count);
	EXPECT_GE(count, 3);
	const std::vector<int> points = KillPoints(count, 4);
	for (size_t n = 0; n < points.size(); ++n) {
		SCOPED_TRACE(Point(n, points, call, count));
		RestoreAppliance();
		RunWriter("GroupRename", call, points[n]);
		PQELOGROUP dev = nullptr;
		ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
		ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
		QELOGroupFree(dev);
		const std::string groups = Shell("cut -d: -f1 /etc/group | grep -xE 'staff|team'");
		ASSERT_TRUE(groups == "staff\n" || groups == "team\n") << groups;
		EXPECT_EQ(group_entries(), groups == "team\n" ? "@team\n" : "@staff\n");
		EXPECT_NE(access("/etc/passwd.renames", F_OK), 0);
	}
}

TEST(GroupKill, RenameKilledAtAnyRenameOrSyncLeavesTheSharesInStep)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	QELOGroupDBClose(QELOGroupDBOpen());
	QELOShareDBClose(QELOShareDBOpen());
	SaveAppliance();
	KillGroupRenameAtItsCalls("rename");
	KillGroupRenameAtItsCalls("fsync");
}

/* A share store rebuilt over many lists that name users no store knows
 * asks the record of pending renames about each, and reads it once. */
TEST(PendingRenames, ReadOnceForAWholeShareRebuild)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	std::string conf = ReadFile("/usr/qelo/etc/smb.conf");
	for (int i = 0; i < 40; i++)
		conf += "[s" + std::to_string(i) + "]\n\tpath=/volume1/s" + std::to_string(i) +
		        "\n\tread list=ghost" + std::to_string(i) + ",alice\n\twrite list=gone\n";
	WriteFile("/usr/qelo/etc/smb.conf", conf);
	WriteFile("/etc/passwd.renames", "15\nghost0:alicia:1026\n");
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
	std::string out;
	int status = qelo::test::RunSelfTraced(
	        {"QELO_KILL_WRITER=1"}, "InnerUserKillWriter.ShareRebuild",
	        {.trace = "openat,open", .paths = {"/etc/passwd.renames"}, .out = "/root/trace"},
	        &out);
	ASSERT_EQ(status, 0) << out;
	EXPECT_EQ(Shell("grep -c passwd.renames /root/trace"), "1\n") << ReadFile("/root/trace");
}

/* Per store that a change writes, the seal needs the marker's unsealed
 * stamp written out before the change, the marker's records before its
 * stamp, the stamp itself before the marker's file takes the seal's time,
 * and every tree once; the btree library writes a tree out at its close
 * with three syncs. So 3 + 3 x 5 for the user store, and a rename adds the
 * groups (3 + 3 x 3) and the shares (3 + 3 x 1). */
TEST(UserSetSyncs, OneChangeWritesEachTreeOutOnce)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	/* The stores built first: no build is part of the change. */
	QELOUserDBClose(QELOUserDBOpen());
	QELOGroupDBClose(QELOGroupDBOpen());
	QELOShareDBClose(QELOShareDBOpen());
	const struct {
		const char *job;
		int most;
	} plan[] = {{"Create", 18}, {"Rename", 18 + 12 + 6}};
	for (const auto &p : plan) {
		SCOPED_TRACE(p.job);
		int count = 0;
		RunWriter(p.job, "fdatasync", 0, &count);
		EXPECT_LE(count, p.most);
		EXPECT_GE(count, 2);
	}
}

} // namespace

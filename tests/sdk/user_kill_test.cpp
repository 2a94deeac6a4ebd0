/* A writer of the user store killed at a sample of its system calls, in a
 * change of 400 users with its dump and in a rebuild: the next open must
 * read the store the account files describe (the old one, the new one, or
 * a rebuild), never a mix of the two; the same for that change made as one
 * batch of QELOUserSet, killed at its page writes. And a rename killed at
 * its renames and syncs: after one more change the account files are all
 * old or all new, and the groups and shares follow them; the same for
 * batches of renames (chains, swaps, renames onto a freed name) killed at
 * their calls, and records that the account files do not bear out. And the
 * tree syncs that one change makes, counted.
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
#include <functional>
#include <sys/syscall.h>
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
#include "support/lock_probe.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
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

/* A password change: a new one for alice. */
bool ChangePassword()
{
	PQELOUSER u = StoredAs("ALICE", nullptr);
	if (!u)
		return false;
	PQELOUSER changed = nullptr;
	int rc = QELOUserAlloc(&changed, u->szName, "Newpass1", u->uid, u->gid, u->szGecos,
	                       u->szHomeDir, u->szShell, u->expire, u->bNoPasswdChange, u->szMail,
	                       u->privilege);
	QELOUserFree(u);
	rc = rc == 0 ? QELOUserSet("alice", changed) : -1;
	QELOUserFree(changed);
	return rc == 0;
}

TEST(InnerUserKillWriter, Password)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	ASSERT_TRUE(ChangePassword()) << std::hex << SLIBErrGet();
}

/* The renames of QELO_RENAME_BATCH ("old:new,old:new"), made as one call
 * of UserSetInternal; a rename of a name an earlier one gave continues
 * that user. */
TEST(InnerUserKillWriter, RenameBatch)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by UserKill";
	std::vector<std::string> olds;
	std::vector<PQELOUSER> users;
	std::map<std::string, std::string> first; /* a name given -> the stored one */
	std::string batch = std::getenv("QELO_RENAME_BATCH");
	for (size_t at = 0; at < batch.size();) {
		size_t end = std::min(batch.find(',', at), batch.size());
		std::string pair = batch.substr(at, end - at);
		size_t colon = pair.find(':');
		olds.push_back(pair.substr(0, colon));
		std::string key = first.count(olds.back()) ? first[olds.back()] : olds.back();
		first[pair.substr(colon + 1)] = key;
		std::transform(key.begin(), key.end(), key.begin(), ::toupper);
		users.push_back(StoredAs(key.c_str(), pair.substr(colon + 1).c_str()));
		at = end + 1;
	}
	std::vector<const char *> old_names;
	for (const std::string &o : olds)
		old_names.push_back(o.c_str());
	EXPECT_EQ(UserSetInternal(old_names.data(), users.data(), static_cast<int>(users.size())),
	          0)
	        << std::hex << SLIBErrGet();
	for (PQELOUSER u : users)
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
	std::string out =
	        Shell(std::string("cp -a ") + kSave + "/passwd " + kSave + "/shadow " + kSave +
	                      "/qelouser.conf /etc/ && cp -a " + kSave +
	                      "/smbpasswd /usr/qelo/etc/private/ && rm -rf /tmp/.db.user* "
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
 * (0: not killed). With count, the job's calls of the syscall are counted.
 * env adds to the job's environment. */
void RunWriter(const std::string &job, const std::string &syscall, int when, int *count = nullptr,
               const std::vector<std::string> &env = {})
{
	std::string out;
	std::vector<std::string> all = {"QELO_KILL_WRITER=1"};
	all.insert(all.end(), env.begin(), env.end());
	int status = qelo::test::RunSelfTraced(
	        all, "InnerUserKillWriter." + job,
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
	std::string out = Shell(std::string("rm -rf /tmp/.db.* && cp -a ") + kSave +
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

/* What the system's tools change between a kill and the next call: an
 * account made, another one's comment changed. */
void ToolChange()
{
	int status = -1;
	std::string out = Shell("useradd -u 1041 -M -d / frank 2>&1 && usermod -c Administrator "
	                        "admin 2>&1",
	                        &status);
	ASSERT_EQ(status, 0) << out;
}

/* The tools' change as the account files hold it: frank's lines in passwd
 * and shadow, admin's comment. */
std::string ToolChangeKept()
{
	return Shell("{ grep -o '^frank' /etc/passwd; grep -o '^frank' /etc/shadow; grep "
	             "'^admin:' /etc/passwd | cut -d: -f5; } | paste -sd' '");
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
	SaveAppliance();
	/* The system's tools change the account files between the kill and
	 * the next call; what the checker says of them then is the mark. */
	ToolChange();
	std::string pwck_before = Shell("pwck -r -q", &status);
	const int pwck_status = status;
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
		ToolChange();
		/* One more change, of another user. */
		ASSERT_EQ(QELOUserSet("bob", bob.get()), 0) << std::hex << SLIBErrGet();
		EXPECT_EQ(ToolChangeKept(), "frank frank Administrator\n");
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

/* Nothing a killed change left behind: no record, no dump's temporary,
 * marker or copy of a file as it was. */
std::string Leftovers()
{
	return Shell("ls -d /etc/passwd.renames* /etc/*.tmp* /etc/group_tmp* "
	             "/usr/qelo/etc/private/*.tmp* 2>/dev/null; true");
}

/* alice's hashes: whether shadow's and smbpasswd's are the ones of
 * before ("o") or new ("n"). */
std::string PasswordsNow(const std::string &shadow_before, const std::string &smb_before)
{
	const std::string shadow = Shell("grep '^alice:' /etc/shadow | cut -d: -f2");
	const std::string smb = Hashes();
	return std::string(shadow == shadow_before ? "o" : "n") + (smb == smb_before ? "o" : "n");
}

/* A password change killed at its renames and syncs, then the system's
 * tools change the account files, then a look-up: the change is in place
 * in both hash files or in neither, and the tools' change stays. */
TEST(UserKill, PasswordChangeKilledThenAToolsChangeKeepsTheToolsChange)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	QELOUserDBClose(QELOUserDBOpen());
	SaveAppliance();
	const std::string shadow_before = Shell("grep '^alice:' /etc/shadow | cut -d: -f2");
	const std::string smb_before = Hashes();
	for (const char *call : {"rename", "fsync"}) {
		RestoreAppliance();
		int count = 0;
		RunWriter("Password", call, 0, &count);
		ASSERT_EQ(PasswordsNow(shadow_before, smb_before), "nn");
		const std::vector<int> points = KillPoints(count, 4);
		for (size_t n = 0; n < points.size(); ++n) {
			SCOPED_TRACE(Point(n, points, call, count));
			RestoreAppliance();
			RunWriter("Password", call, points[n]);
			ToolChange();
			PQELOUSER u = nullptr;
			ASSERT_EQ(QELOUserGet("bob", &u), 0) << std::hex << SLIBErrGet();
			QELOUserFree(u);
			const std::string now = PasswordsNow(shadow_before, smb_before);
			EXPECT_TRUE(now == "oo" || now == "nn") << now;
			EXPECT_EQ(ToolChangeKept(), "frank frank Administrator\n");
			EXPECT_EQ(Leftovers(), "");
		}
	}
}

/* Runs change with its nth call of each kind failing (the first ones and
 * a sample spreading out); it must report success exactly when state()
 * says it is in place ("n" for each file, "o" for each as before) and
 * leave no half: nothing that a later, unrelated call would finish. */
void ExpectSuccessExactlyWhenInPlace(const std::function<bool()> &change,
                                     const std::function<std::string()> &state)
{
	SaveAppliance();
	const struct {
		const char *name;
		long nr;
		int err;
	} faults[] = {{"rename", __NR_rename, EIO},
	              {"fdatasync", __NR_fdatasync, ENOSPC},
	              {"fsync", __NR_fsync, EIO}};
	for (const auto &f : faults) {
		for (int nth = 1;; nth = nth < 3 ? nth + 1 : nth * 2) {
			SCOPED_TRACE(std::string(f.name) + " #" + std::to_string(nth) + " failing");
			RestoreAppliance();
			const auto met =
			        qelo::test::WithNthSyscallFailing(f.nr, nth, f.err, change);
			const std::string now = state();
			const std::string all(now.size(), 'n'), none(now.size(), 'o');
			EXPECT_EQ(now, met == qelo::test::NthFault::kFailed ? none : all);
			EXPECT_EQ(Leftovers(), "");
			if (met == qelo::test::NthFault::kNotReached)
				break;
			PQELOUSER u = nullptr;
			ASSERT_EQ(QELOUserGet("bob", &u), 0);
			QELOUserFree(u);
			EXPECT_EQ(state(), now);
		}
	}
}

TEST(UserFault, PasswordChangeReportsSuccessExactlyWhenInPlace)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	QELOUserDBClose(QELOUserDBOpen());
	const std::string shadow_before = Shell("grep '^alice:' /etc/shadow | cut -d: -f2");
	const std::string smb_before = Hashes();
	ExpectSuccessExactlyWhenInPlace(ChangePassword,
	                                [&] { return PasswordsNow(shadow_before, smb_before); });
}

TEST(GroupFault, MemberAddedReportsSuccessExactlyWhenInPlace)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	QELOGroupDBClose(QELOGroupDBOpen());
	auto add_member = [] {
		PQELOGROUP g = nullptr;
		if (QELOGroupGet("dev", &g) != 0)
			return false;
		const char *members[] = {"bob", "alice", nullptr};
		g->ppszMember = const_cast<char **>(members);
		return QELOGroupSet("dev", g) == 0;
	};
	ExpectSuccessExactlyWhenInPlace(add_member, [] {
		return Shell(
		        "grep -q '^dev:x:65537:bob,alice$' /etc/group && echo -n n || echo -n o");
	});
}

/* A group rename killed at its renames and syncs: after one more
 * group change the group is stored under one name, and the shares and the
 * descriptions name it by that name. */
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
		/* A group made under the old name, once it is free, starts with
		 * nothing of the renamed one's. */
		Shell("groupadd -g 65600 staff 2>&1");
		PQELOGROUP dev = nullptr;
		ASSERT_EQ(QELOGroupGet("dev", &dev), 0);
		ASSERT_EQ(QELOGroupSet("dev", dev), 0) << std::hex << SLIBErrGet();
		QELOGroupFree(dev);
		const std::string groups =
		        Shell("grep -E '^[^:]*:[^:]*:65536:' /etc/group | cut -d: -f1");
		ASSERT_TRUE(groups == "staff\n" || groups == "team\n") << groups;
		EXPECT_EQ(group_entries(), groups == "team\n" ? "@team\n" : "@staff\n");
		/* The description goes with the group, whichever of the dump's
		 * two files the kill left behind. */
		EXPECT_EQ(Shell("grep -E '^(staff|team):' /etc/group_desc"),
		          (groups == "team\n" ? "team" : "staff") +
		                  std::string(":The staff: all of it\n"));
		EXPECT_EQ(Leftovers(), "");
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

/* The points a kill loop takes out of count calls: in the suite the first
 * three (the record of renames is written and synced among them), the
 * middle one and the last; with QELO_KILL_EVERY_CALL=1 in the environment,
 * every call. */
std::vector<int> BatchKillPoints(int count)
{
	std::vector<int> points;
	for (int when = 1; when <= count; when++) {
		if (qelo::test::KillEveryCall() || when <= 3 || when == (count + 1) / 2 ||
		    when == count)
			points.push_back(when);
	}
	return points;
}

/* Where the two accounts of uids 1026 and 1027 are, told by id: the name
 * passwd, shadow and smbpasswd give each ("?" when they disagree), how often the
 * member and share lists name it, whether the chroot list holds it, and
 * whose files its home folder holds. */
std::string Placed()
{
	std::string out;
	for (const char *uid : {"1026", "1027"}) {
		std::string name = Shell(std::string("grep -E '^[^:]*:[^:]*:") + uid +
		                         ":' /etc/passwd | cut -d: -f1");
		if (!name.empty())
			name.pop_back();
		const std::string in_smb =
		        Shell(std::string("grep -E '^[^:]*:") + uid +
		              ":' /usr/qelo/etc/private/smbpasswd | cut -d: -f1");
		const std::string lines = Shell("grep -c '^" + name + ":' /etc/shadow");
		if (name.empty() || in_smb != name + "\n" || lines != "1\n")
			name = "?";
		out += std::string(uid) + " " + name + ": listed " + std::to_string(Listed(name)) +
		       ", chroot " +
		       Shell("grep -cix '" + name + "' /usr/qelo/etc/ftpchroot.conf | tr -d '\n'") +
		       ", home " +
		       Shell("cat '/var/services/homes/" + name + "/notes.txt' 2>&1 | tr -d '\n'") +
		       "\n";
	}
	return out;
}

/* The names of uids 1026 and 1027 in /etc/passwd, in its order. */
std::string Names()
{
	return Shell("grep -E '^[^:]*:[^:]*:102[67]:' /etc/passwd | cut -d: -f1 | tr '\\n' ' '");
}

/* Placed() with the names left out: what follows the accounts whatever
 * they are called. */
std::string PlacedById()
{
	std::string out, placed = Placed();
	for (size_t at = 0; at < placed.size();) {
		const size_t end = placed.find('\n', at);
		const std::string line = placed.substr(at, end - at);
		out += line.substr(0, line.find(' ')) + line.substr(line.find(':')) + "\n";
		at = end + 1;
	}
	return out;
}

/* The appliance the batches are killed on: homes kept, alice in the
 * chroot list, every store made. */
void PrepareBatches()
{
	WriteFile("/etc/qeloinfo.conf",
	          ReadFile("/etc/qeloinfo.conf") + "userHomeEnable=\"yes\"\n");
	QELOUserDBClose(QELOUserDBOpen());
	QELOGroupDBClose(QELOGroupDBOpen());
	QELOShareDBClose(QELOShareDBOpen());
	SaveAppliance();
}

/* One more change after a kill: a password change of a user outside the
 * batch. */
void AnotherChange()
{
	std::unique_ptr<QELOUSER, void (*)(PQELOUSER)> admin(StoredAs("ADMIN", nullptr),
	                                                     QELOUserFree);
	ASSERT_TRUE(admin);
	ASSERT_EQ(QELOUserSet("admin", admin.get()), 0) << std::hex << SLIBErrGet();
}

/* What an account made by a tool after the kill (uid 1040 or 1041) was
 * given of the renamed accounts': lists, chroot entry, home. */
std::string MadeSince()
{
	std::string out;
	for (const char *uid : {"1040", "1041"}) {
		std::string name = Shell(std::string("grep -E '^[^:]*:[^:]*:") + uid +
		                         ":' /etc/passwd | cut -d: -f1 | tr -d '\n'");
		if (name.empty())
			continue;
		const int listed = Listed(name);
		const std::string chroot =
		        Shell("grep -cix '" + name + "' /usr/qelo/etc/ftpchroot.conf | tr -d '\n'");
		const bool home = access(("/var/services/homes/" + name).c_str(), F_OK) == 0;
		if (listed != 0 || chroot != "0" || home)
			out += name + ": listed " + std::to_string(listed) + ", chroot " + chroot +
			       (home ? ", a home" : "") + "\n";
	}
	return out;
}

/* A batch of renames of alice (1026) and bob (1027) killed at a sample of
 * its syncs and renames (every one, and every removal too, in the whole
 * loop); after one more change the account
 * files hold the two accounts under their old names or their new ones,
 * and every list, the chroot list and the home folders follow the
 * accounts by id. */
void KillBatch(const std::string &batch, const std::string &old_names, const std::string &new_names,
               const std::string &tool)
{
	PrepareBatches();
	const std::string by_id = PlacedById();
	ASSERT_EQ(by_id, "1026: listed 3, chroot 1, home alice's files\n"
	                 "1027: listed 4, chroot 0, home bob's files\n");
	const std::vector<std::string> env = {"QELO_RENAME_BATCH=" + batch};
	std::vector<const char *> calls = {"fsync", "rename"};
	if (qelo::test::KillEveryCall())
		calls.push_back("unlink");
	for (const char *call : calls) {
		RestoreAppliance();
		int count = 0;
		RunWriter("RenameBatch", call, 0, &count, env);
		ASSERT_EQ(Names(), new_names);
		EXPECT_EQ(PlacedById(), by_id);
		const std::vector<int> points = BatchKillPoints(count);
		for (size_t n = 0; n < points.size(); ++n) {
			SCOPED_TRACE(batch + " " + Point(n, points, call, count));
			RestoreAppliance();
			RunWriter("RenameBatch", call, points[n], nullptr, env);
			/* The tool may find its name still taken. */
			Shell(tool + " 2>&1");
			AnotherChange();
			const std::string names = Names();
			EXPECT_TRUE(names == old_names || names == new_names) << names;
			EXPECT_EQ(PlacedById(), by_id) << Placed();
			EXPECT_EQ(Leftovers(), "");
			EXPECT_EQ(MadeSince(), "") << tool;
		}
	}
}

TEST(UserKill, ChainKilledAtASampleOfCallsMovesNothingTheAccountsDoNotShow)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	KillBatch("bob:carl,alice:bob", "alice bob ", "bob carl ",
	          "useradd -u 1040 -M -d /var/services/homes/alice alice");
}

TEST(UserKill, RenameOntoAFreedNameKilledAtASampleOfCallsMovesNothingTheAccountsDoNotShow)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	KillBatch("alice:alicia,bob:alice", "alice bob ", "alicia alice ",
	          "useradd -u 1041 -M -d / frank");
}

TEST(UserKill, SwapKilledAtASampleOfCallsMovesNothingTheAccountsDoNotShow)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	KillBatch("bob:tmpx,alice:bob,tmpx:alice", "alice bob ", "bob alice ",
	          "useradd -u 1040 -M -d /var/services/homes/tmpx tmpx");
}

/* A rename cut short before the account files changed, then an account
 * made by hand under the new name with another id: the half-renamed user
 * keeps her lists, chroot entry and home. */
TEST(UserKill, HandMadeAccountUnderTheNewNameTakesNothingOver)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	PrepareBatches();
	const std::string placed = Placed();
	RunWriter("RenameBatch", "fsync", 2, nullptr, {"QELO_RENAME_BATCH=alice:alicia"});
	int status = -1;
	std::string out =
	        Shell("useradd -u 1040 -M -d /var/services/homes/alicia alicia 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	AnotherChange();
	EXPECT_EQ(Placed(), placed);
	EXPECT_EQ(Listed("alicia"), 0);
	EXPECT_EQ(Shell("ls /var/services/homes"), "alice\nbob\n");
	EXPECT_EQ(Leftovers(), "");
}

/* A record line whose id is not the id of the account under its new name
 * carries nothing: neither a user's nor a group's. */
TEST(UserKill, TamperedRecordCarriesNothing)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	PrepareBatches();
	const std::string placed = Placed();
	auto group_entries = [] {
		return Shell("grep -E '(invalid users|read list|write list)=' "
		             "/usr/qelo/etc/smb.conf | grep -o '@[a-z]*' | sort | uniq -c");
	};
	const std::string shares = group_entries();
	for (const char *record : {"15\nalice:bob:1026\n", "1\n@staff:@dev:65536\n"}) {
		SCOPED_TRACE(record);
		RestoreAppliance();
		WriteFile("/etc/passwd.renames", record);
		ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
		AnotherChange();
		EXPECT_EQ(Placed(), placed);
		EXPECT_EQ(group_entries(), shares);
		EXPECT_EQ(Leftovers(), "");
	}
}

/* A swap steps one account aside through a spare name; an account made by
 * hand under the name a swap would once have taken ("~" and the id, which
 * the system's tools make when told to take any name) keeps its group,
 * share list and chroot entries and its home, and the swap still swaps. */
TEST(UserKill, SwapNeverPassesThroughAnAccountsName)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	PrepareBatches();
	for (const char *spare : {"~1026", "~1027"}) {
		int status = -1;
		std::string out =
		        Shell(std::string("useradd --badname -M -u ") +
		                      (spare[4] == '6' ? "1040 '" : "1041 '") + spare +
		                      "' 2>&1 && echo '" + spare +
		                      "' >>/usr/qelo/etc/ftpchroot.conf && mkdir "
		                      "'/var/services/homes/" +
		                      spare + "' && echo spare >'/var/services/homes/" + spare +
		                      "/notes.txt' && sed -i 's/^dev:x:65537:bob$/&," + spare +
		                      "/' /etc/group",
		              &status);
		ASSERT_EQ(status, 0) << out;
	}
	WriteFile("/usr/qelo/etc/smb.conf", Shell("sed 's/^\tread list=bob$/&,~1026,~1027/' "
	                                          "/usr/qelo/etc/smb.conf"));
	AnotherChange();
	const std::string by_id = PlacedById();
	auto spares = [] {
		return std::to_string(Listed("~1026")) + std::to_string(Listed("~1027")) +
		       Shell("grep -c '^~' /usr/qelo/etc/ftpchroot.conf; cat "
		             "/var/services/homes/~*/notes.txt");
	};
	const std::string spare_entries = spares();
	ASSERT_THAT(spare_entries, testing::EndsWith("2\nspare\nspare\n"));
	RunWriter("RenameBatch", "fsync", 0, nullptr,
	          {"QELO_RENAME_BATCH=bob:tmpx,alice:bob,tmpx:alice"});
	EXPECT_EQ(Names(), "bob alice ");
	EXPECT_EQ(PlacedById(), by_id) << Placed();
	EXPECT_EQ(spares(), spare_entries);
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

/* The account lines of a file: each name's fields. */
std::map<std::string, std::vector<std::string>> AccountLines(const char *path)
{
	std::map<std::string, std::vector<std::string>> out;
	const std::string text = ReadFile(path);
	for (size_t at = 0; at < text.size();) {
		size_t end = text.find('\n', at);
		end = end == std::string::npos ? text.size() : end;
		std::vector<std::string> fields;
		for (size_t f = at;;) {
			const size_t colon = std::min(text.find(':', f), end);
			fields.push_back(text.substr(f, colon - f));
			if (colon == end)
				break;
			f = colon + 1;
		}
		if (!fields[0].empty() && fields[0][0] != '#')
			out[fields[0]] = fields;
		at = end + 1;
	}
	return out;
}

/* What the account files say against each other: a uid held twice in
 * passwd, a passwd account without its shadow line or the reverse, a
 * Samba line whose name and uid passwd does not hold. "" when they agree. */
std::string Disagreement()
{
	const auto passwd = AccountLines("/etc/passwd"), shadow = AccountLines("/etc/shadow"),
	           smb = AccountLines("/usr/qelo/etc/private/smbpasswd");
	std::string out;
	std::map<std::string, std::string> holder;
	for (const auto &[name, f] : passwd) {
		const std::string uid = f.size() > 2 ? f[2] : "";
		if (!holder.emplace(uid, name).second)
			out += "uid " + uid + " of " + holder[uid] + " and " + name + "; ";
		if (!shadow.count(name))
			out += "no shadow line of " + name + "; ";
	}
	for (const auto &[name, f] : shadow) {
		if (!passwd.count(name))
			out += "shadow line of no account " + name + "; ";
	}
	for (const auto &[name, f] : smb) {
		const auto it = passwd.find(name);
		if (it == passwd.end() || it->second.size() < 3 || f.size() < 2 ||
		    it->second[2] != f[1])
			out += "Samba line " + name + ":" + (f.size() > 1 ? f[1] : "") + "; ";
	}
	return out;
}

/* Runs a writer job killed at its when-th rename of a temporary over an
 * account file (0: not killed): there the dump's set is complete and
 * part of it, or none, in place. The count of such renames. */
int RunDumpKilled(const std::string &job, const std::vector<std::string> &env, int when)
{
	std::vector<std::string> all = {"QELO_KILL_WRITER=1"};
	all.insert(all.end(), env.begin(), env.end());
	std::string out;
	const int status = qelo::test::RunSelfTraced(
	        all, "InnerUserKillWriter." + job,
	        {.trace = "rename",
	         .paths = {"/etc/passwd.tmp", "/etc/shadow.tmp", "/etc/qelouser.conf.tmp",
	                   "/usr/qelo/etc/private/smbpasswd.tmp"},
	         .out = "/root/trace",
	         .kill = "rename",
	         .when = when},
	        &out);
	if (when == 0) {
		EXPECT_EQ(status, 0) << out;
	}
	return static_cast<int>(qelo::test::TracedCalls(ReadFile("/root/trace"), "rename").size());
}

/* A change killed while its dump puts the account files in place, then
 * another program's change, then a look-up and a change of another user:
 * whether the dump's set goes in place, merged, or is dropped, the files
 * end as one set (no uid held twice, passwd, shadow and the Samba file
 * agreeing by name and uid), the other program's change is kept, and a
 * dropped set is logged with every file it lost. The other programs: an
 * account added with the next free uid (the one the killed change took),
 * a batch's renamed account renamed again, a comment changed on a line the
 * batch changed, and the marker damaged. */
TEST(UserKill, CutShortDumpAndAnotherProgramEndAsOneSet)
{
	if (!qelo::test::InSandbox()) {
		const std::string log =
		        qelo::test::RunInside({"base", "accounts", "services", "users"});
		int lost = 0;
		for (size_t at = log.find("is lost"); at != std::string::npos;
		     at = log.find("is lost", at + 1)) {
			const size_t start = log.rfind('\n', at) + 1;
			const std::string line = log.substr(start, at - start);
			for (const char *file : {"/etc/passwd", "/etc/shadow", "/etc/qelouser.conf",
			                         "/usr/qelo/etc/private/smbpasswd"})
				EXPECT_NE(line.find(file), std::string::npos) << line;
			lost++;
		}
		EXPECT_GT(lost, 0) << log;
		return;
	}
	PrepareBatches();
	const std::string batch = "QELO_RENAME_BATCH=bob:carl,alice:bob";
	const struct {
		const char *job;
		std::vector<std::string> env;
		const char *tool, *kept; /* the program's change, and a check that it stays */
	} plan[] = {
	        {"Create",
	         {},
	         "useradd -M -g 100 gina",
	         "grep -c '^gina:' /etc/passwd /etc/shadow"},
	        {"RenameBatch",
	         {batch},
	         "usermod -l alicia alice",
	         "grep -c '^alicia:' /etc/passwd"},
	        {"RenameBatch", {batch}, "usermod -c HAND alice", "grep -c ':HAND:' /etc/passwd"},
	        {"Password", {}, "sed -i 's/^end$/and/' /etc/passwd.tmp.complete", "echo"},
	};
	for (size_t row = 0; row < std::size(plan); row++) {
		const auto &p = plan[row];
		RestoreAppliance();
		ASSERT_EQ(RunDumpKilled(p.job, p.env, 0), 4) << p.job;
		/* Two of the four points a row in the suite, each point in two
		 * rows; all four in the whole loop. */
		std::vector<int> points = {1, 2, 3, 4};
		if (!qelo::test::KillEveryCall())
			points = {static_cast<int>(1 + row % 4),
			          static_cast<int>(1 + (row + 2) % 4)};
		for (size_t n = 0; n < points.size(); ++n) {
			SCOPED_TRACE(std::string(p.job) + ", then " + p.tool + ", " +
			             Point(n, points, "rename", 4));
			RestoreAppliance();
			RunDumpKilled(p.job, p.env, points[n]);
			int status = -1;
			Shell(std::string(p.tool) + " 2>&1", &status);
			const std::string kept = status == 0 ? Shell(p.kept) : "";
			PQELOUSER u = nullptr;
			EXPECT_EQ(QELOUserGet("admin", &u), 0) << std::hex << SLIBErrGet();
			QELOUserFree(u);
			AnotherChange();
			EXPECT_EQ(Disagreement(), "");
			EXPECT_EQ(status == 0 ? Shell(p.kept) : "", kept);
			EXPECT_EQ(Leftovers(), "");
		}
	}
}

/* Renames recorded by a change cut short after the account files took
 * them, which the system's tools then renamed again: what named the
 * account follows it to the name its id has now, for users and groups. */
TEST(UserKill, RecordedRenameFollowsTheNameTheIdHasNow)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	PrepareBatches();
	const std::string by_id = PlacedById();
	int status = -1;
	std::string out =
	        Shell("usermod -l alicia2 alice 2>&1 && groupmod -n squad staff 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	WriteFile("/etc/passwd.renames", "15\nalice:alicia:1026\n-\n@staff:@crew:65536\n");
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
	AnotherChange();
	EXPECT_EQ(Names(), "alicia2 bob ");
	EXPECT_EQ(PlacedById(), by_id) << Placed();
	EXPECT_EQ(Listed("alice"), 0);
	EXPECT_EQ(Shell("grep -o '@[a-z]*' /usr/qelo/etc/smb.conf | sort -u"), "@squad\n");
	EXPECT_EQ(Leftovers(), "");
}

/* A dump cut short leaves its set to the next call; a look-up may settle
 * it only under the system tools' lock, which it never waits for: while a
 * tool holds it the set stays, and the tool's account made meanwhile is
 * kept once the set is settled. */
TEST(UserKill, LookUpSettlesACutShortDumpOnlyUnderTheToolsLock)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	PrepareBatches();
	RestoreAppliance();
	RunDumpKilled("Password", {}, 1);
	ASSERT_EQ(access("/etc/passwd.tmp.complete", F_OK), 0);
	qelo::test::ToolsLockHolder tool;
	PQELOUSER u = nullptr;
	EXPECT_EQ(QELOUserGet("bob", &u), 0);
	QELOUserFree(u);
	EXPECT_EQ(access("/etc/passwd.tmp.complete", F_OK), 0) << "settled under the tool";
	ASSERT_TRUE(tool.Release("useradd -M -g 100 hank"));
	u = nullptr;
	ASSERT_EQ(QELOUserGet("bob", &u), 0);
	QELOUserFree(u);
	EXPECT_EQ(Shell("grep -c '^hank:' /etc/passwd /etc/shadow"),
	          "/etc/passwd:1\n/etc/shadow:1\n");
	EXPECT_NE(Shell("grep '^alice:' /etc/shadow"),
	          Shell("grep '^alice:' /root/save/etc/shadow"));
	EXPECT_EQ(Leftovers(), "");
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

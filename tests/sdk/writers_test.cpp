/* What every writer of the system's files shares: a FIFO or device at a
 * file's name is refused without blocking, and the modes of the files they
 * write never depend on the caller's umask. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "qelo/autoblock.h"
#include "qelo/crontab.h"
#include "qelo/eventlog.h"
#include "qelo/ftp.h"
#include "qelo/group.h"
#include "qelo/net.h"
#include "qelo/netbkp.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "slib/err.h"
#include "slib/list.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

constexpr char kChrootList[] = "/usr/qelo/etc/ftpchroot.conf";

struct List {
	PSLIBSZLIST p = PslSLIBSzListAlloc(512);
	explicit List(const char *item) { EXPECT_GE(SLIBSzListPush(&p, item), 0); }
	~List() { SLIBSzListFree(p); }
};

mode_t ModeOf(const char *path)
{
	struct stat st = {};
	return lstat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

int SetStaff()
{
	const char *members[] = {"alice", nullptr};
	QELOGROUP g{};
	g.szName = const_cast<char *>("staff");
	g.gid = -1;
	g.ppszMember = const_cast<char **>(members);
	return QELOGroupSet("staff", &g);
}

/* Plants an entry at path with make, the file there set aside meanwhile,
 * and runs fails in a child, stopped by an alarm should it block: whether
 * it returned true. *left is the mode of what stands at path afterwards (0
 * for nothing), which is then removed and the file put back. */
bool FailsWithPlanted(const char *path, const std::function<bool(const char *)> &make,
                      const std::function<bool()> &fails, mode_t *left)
{
	const std::string aside = std::string(path) + ".aside";
	const bool had = rename(path, aside.c_str()) == 0;
	const bool failed = make(path) && qelo::test::InChild([&] {
		                    alarm(20);
		                    return fails();
	                    });
	struct stat st = {};
	*left = lstat(path, &st) == 0 ? st.st_mode : 0;
	(void) unlink(path);
	return (!had || rename(aside.c_str(), path) == 0) && failed;
}

/* Each writer with a FIFO at a file it reads or writes in place (the event
 * log): it fails at once, holding no lock for long, and the FIFO stays as
 * it was. A writer that blocked would be stopped by the alarm. */
TEST(Writers, FifoAtAFileTheyReadIsRefusedWithoutBlocking)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "shares");
	struct Case {
		const char *path;
		std::function<bool()> fails;
	} cases[] = {
	        {"/etc/crontab",
	         [] {
		         QELOSCHEDULE s{};
		         s.uWeekDayMask = 0x7F;
		         s.iHourStart = s.iHourEnd = 3;
		         std::snprintf(s.szCommand, sizeof s.szCommand, "/bin/true");
		         return QELOScheduleSet(&s) != 0;
	         }},
	        {kChrootList, [] { return QELOFTPAddChrootUser(List("bob").p) != 0; }},
	        {kChrootList, [] { return QELOFTPDeleteChrootUser(List("bob").p) != 0; }},
	        {"/etc/hosts.deny",
	         [] { return ConnSecurityDenyIPDelete(List("10.0.0.1").p) != 0; }},
	        {"/etc/rsyncd.secrets", [] { return NetBackupDelSecret("bob") != 0; }},
	        {"/etc/qeloinfo.conf",
	         [] {
		         QELOAUTOBLOCKCONF conf = {5, 10, 30, 0};
		         return QELOAutoBlockConfSet(&conf) != 0;
	         }},
	        {QELO_SHARE_CONF,
	         [] {
		         PQELOSHAREDB db = QELOShareDBOpen();
		         if (db)
			         QELOShareDBClose(db);
		         return db == nullptr;
	         }},
	        {"/etc/passwd",
	         [] {
		         PQELOUSER u = nullptr;
		         int rc = QELOUserGet("alice", &u);
		         QELOUserFree(u);
		         return rc != 0;
	         }},
	        {"/etc/group",
	         [] {
		         PQELOGROUP g = nullptr;
		         int rc = QELOGroupGet("staff", &g);
		         QELOGroupFree(g);
		         return rc != 0;
	         }},
	        {"/etc/passwd.renames", [] { return SetStaff() != 0; }},
	        {"/var/log/qelosys.log",
	         [] {
		         return QELOLogSet1(QELOLOG_SYS, 2, 0x100, "x", nullptr, nullptr,
		                            nullptr) != 0;
	         }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		mode_t left = 0;
		EXPECT_TRUE(FailsWithPlanted(
		        c.path, [](const char *p) { return mkfifo(p, 0644) == 0; }, c.fails,
		        &left));
		EXPECT_TRUE(S_ISFIFO(left));
	}
}

/* A writer that refuses what stands at its file's name (a FIFO, a link to
 * another file) says so in the system log, naming the file and errno, and
 * leaves the entry in place; so does the share writer when it removes an
 * entry planted at its fixed temporary's name. */
TEST(Writers, RefusalsNameTheFileAndErrno)
{
	const char *files[] = {"/etc/qeloinfo.conf", "/etc/hosts.deny", kChrootList,
	                       "/etc/qelolog.conf"};
	if (!qelo::test::InSandbox()) {
		const std::string log = qelo::test::RunInside({"base", "accounts", "shares"});
		for (const char *path : files)
			for (const char *err : {"40/", "22/"})
				EXPECT_THAT(log,
				            testing::HasSubstr(std::string("Refused to write [") +
				                               path + "], errno=[" + err))
				        << path << " " << err;
		EXPECT_THAT(log, testing::HasSubstr("Removed [" QELO_SHARE_CONF_TMP "]"));
		return;
	}
	struct Case {
		const char *path;
		std::function<int()> write;
	} cases[] = {
	        {files[0], [] { return QELONetConfSetMTUValue("4000", "eth0"); }},
	        {files[1], [] { return ConnSecurityDenyIPDelete(List("10.0.0.1").p); }},
	        {files[2], [] { return QELOFTPAddChrootUser(List("bob").p); }},
	        {files[2], [] { return QELOFTPDeleteChrootUser(List("bob").p); }},
	        {files[3], [] { return QELOLogSetLogConf(); }},
	};
	qelo::test::WriteFile("/etc/victim", "bob\n10.0.0.1\n");
	const struct {
		const char *kind;
		std::function<bool(const char *)> plant;
	} plants[] = {
	        {"fifo", [](const char *p) { return mkfifo(p, 0644) == 0; }},
	        {"link", [](const char *p) { return symlink("/etc/victim", p) == 0; }},
	};
	for (const Case &c : cases)
		for (const auto &p : plants) {
			SCOPED_TRACE(std::string(c.path) + " " + p.kind);
			mode_t left = 0;
			EXPECT_TRUE(FailsWithPlanted(
			        c.path, p.plant,
			        [&] {
				        SLIBErrSetCode(0);
				        return c.write() == -1 && SLIBErrGet() == ERR_OPEN_FAILED;
			        },
			        &left));
			EXPECT_TRUE(left != 0 && !S_ISREG(left));
		}
	EXPECT_EQ(qelo::test::ReadFile("/etc/victim"), "bob\n10.0.0.1\n");

	ASSERT_EQ(symlink("/etc/victim", QELO_SHARE_CONF_TMP), 0);
	PQELOSHAREDB db = QELOShareDBOpen();
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(QELOShareDBDump(db), 0);
	QELOShareDBClose(db);
	EXPECT_EQ(qelo::test::ReadFile("/etc/victim"), "bob\n10.0.0.1\n");
}

/* Plants a socket at path, as a service bound there would leave it. */
bool PlantSocket(const char *path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
	bool ok = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
	if (fd >= 0)
		close(fd);
	return ok;
}

/* The writers that put a whole new file in place without reading the old
 * one through the core: whatever stands at the name that is no regular
 * file (a socket cannot even be opened) is refused and stays, as every
 * other writer refuses it; the rename would destroy it. */
TEST(Writers, OddFileAtANameTheyReplaceIsRefused)
{
	QELO_RUN_IN_SANDBOX("base");
	struct Writer {
		const char *path;
		std::function<int()> write;
	} writers[] = {
	        {"/etc/qeloIPs.deny", [] { return QELOAutoBlockIPAdd("10.1.2.3"); }},
	        {"/etc/qelolog.conf", [] { return QELOLogSetLogConf(); }},
	};
	struct Plant {
		const char *kind;
		std::function<bool(const char *)> make;
		bool (*is)(mode_t);
	} plants[] = {
	        {"socket", PlantSocket, [](mode_t m) { return S_ISSOCK(m); }},
	        {"fifo", [](const char *p) { return mkfifo(p, 0644) == 0; },
	         [](mode_t m) { return S_ISFIFO(m); }},
	        {"folder", [](const char *p) { return mkdir(p, 0755) == 0; },
	         [](mode_t m) { return S_ISDIR(m); }},
	};
	for (const Writer &w : writers)
		for (const Plant &p : plants) {
			SCOPED_TRACE(std::string(w.path) + " " + p.kind);
			(void) unlink(w.path);
			ASSERT_TRUE(p.make(w.path));
			EXPECT_TRUE(qelo::test::InChild([&] {
				alarm(20);
				return w.write() == -1 && SLIBErrGet() == ERR_OPEN_FAILED;
			}));
			struct stat st = {};
			EXPECT_EQ(lstat(w.path, &st), 0);
			EXPECT_TRUE(p.is(st.st_mode));
			ASSERT_EQ(remove(w.path), 0);
		}
}

/* A rewritten file keeps its mode and a new one is 0644 at every umask:
 * at 000 none may become writable by others, at 077 none unreadable by the
 * services that read it. (A new settings file, which holds the mail
 * password, is the core's: its tests cover it.) */
TEST(Writers, ModesDoNotDependOnTheUmask)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "shares");
	for (mode_t mask : {0000, 0022, 0077}) {
		SCOPED_TRACE(mask);
		for (const char *path : {"/etc/qelolog.conf", kChrootList})
			(void) unlink(path);
		ASSERT_EQ(chmod(QELO_SHARE_CONF, 0640), 0);
		ASSERT_EQ(chmod("/etc/qeloinfo.conf", 0600), 0);
		const mode_t old = umask(mask);
		PQELOSHAREDB db = QELOShareDBOpen();
		EXPECT_NE(db, nullptr);
		EXPECT_EQ(db ? QELOShareDBDump(db) : -1, 0);
		if (db)
			QELOShareDBClose(db);
		QELOAUTOBLOCKCONF conf = {5, 10, int(mask) + 1, 0};
		EXPECT_EQ(QELOAutoBlockConfSet(&conf), 0);
		EXPECT_EQ(QELOLogSetLogConf(), 0);
		EXPECT_EQ(QELOFTPAddChrootUser(List("alice").p), 0);
		umask(old);
		EXPECT_EQ(ModeOf(QELO_SHARE_CONF), 0640u);
		EXPECT_EQ(ModeOf("/etc/qeloinfo.conf"), 0600u);
		for (const char *path : {"/etc/qelolog.conf", kChrootList})
			EXPECT_EQ(ModeOf(path), 0644u) << path;
	}
}

} // namespace

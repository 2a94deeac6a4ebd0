/* Links planted at the names the system writes in /etc, /usr/qelo/etc and
 * /var/log: every writer either refuses the name or gives it a file of its
 * own, and never writes into the file a link leads to. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qelo/autoblock.h"
#include "qelo/backup.h"
#include "qelo/conf.h"
#include "qelo/crontab.h"
#include "qelo/eventlog.h"
#include "qelo/ftp.h"
#include "qelo/group.h"
#include "qelo/netbkp.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "slib/list.h"
#include "support/command.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::WriteFile;

namespace fs = std::filesystem;

QELOSCHEDULE Schedule(const char *command)
{
	QELOSCHEDULE s{};
	s.uWeekDayMask = 0x7F;
	s.iHourStart = s.iHourEnd = 3;
	s.iMinute = 30;
	std::strncpy(s.szCommand, command, sizeof s.szCommand - 1);
	return s;
}

int NetBkpSetAdd()
{
	PSLIBSZHASH h = SLIBSzHashAlloc(512);
	(void) SLIBSzHashSetValue(&h, "bkp_server", "nas2");
	PQELONETBKPCONF set = QELONetBkpConfAlloc("linked", h);
	SLIBSzHashFree(h);
	int rc = set ? QELONetBkpConfSetOne(nullptr, set) : -1;
	QELONetBkpConfFree(set);
	return rc;
}

/* A writer of a list of names, called with one name. */
int WithList(int (*write)(PSLIBSZLIST), const char *item)
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	(void) SLIBSzListPush(&list, item);
	int rc = write(list);
	SLIBSzListFree(list);
	return rc < 0 ? -1 : 0;
}

int DenyDelete(PSLIBSZLIST list)
{
	return ConnSecurityDenyIPDelete(list);
}

template <typename Db, Db (*Open)(), int (*Dump)(Db), void (*Close)(Db)>
int Dumped()
{
	Db db = Open();
	int rc = db ? Dump(db) : -1;
	if (db)
		Close(db);
	return rc;
}

void CloseShare(PQELOSHAREDB db)
{
	QELOShareDBClose(db);
}

struct Writer {
	const char *what;
	std::vector<const char *> names;
	std::function<int()> call;
	std::function<int()> prepare = [] { return 0; }; /* on the plain files */
};

/* What a name's file holds and is. */
struct Seen {
	std::string content;
	mode_t mode;
	uid_t uid;
	gid_t gid;
	bool operator==(const Seen &) const = default;
};

Seen Look(const std::string &path)
{
	struct stat st {
	};
	EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
	return {ReadFile(path), st.st_mode, st.st_uid, st.st_gid};
}

/* Copies a file with its owner and mode; a missing one is removed. */
int Copy(const std::string &from, const std::string &to)
{
	if (!fs::exists(from))
		return fs::remove(to), 0;
	return std::system(("cp -a " + from + " " + to).c_str());
}

TEST(Links, NoWriterWritesThroughALinkAtItsName)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "shares", "services");
	WriteFile("/usr/qelo/etc/ftpchroot.conf", "bob\n");
	WriteFile("/etc/hosts.deny", "ALL: 10.0.0.1\nALL: 10.0.0.2\n");
	WriteFile("/sim/smtp.conf", "fail=no server in this test\n");
	const Writer writers[] = {
	        {"schedule add",
	         {"/etc/crontab"},
	         [] {
		         QELOSCHEDULE s = Schedule("/bin/linked");
		         return QELOScheduleSet(&s);
	         }},
	        {"schedule update",
	         {"/etc/crontab"},
	         [] {
		         return QELOCrontabUpdate("/bin/linked",
		                                  "1\t1\t*\t*\t*\troot\t/bin/linked");
	         },
	         [] {
		         QELOSCHEDULE s = Schedule("/bin/linked");
		         return QELOScheduleSet(&s);
	         }},
	        {"backup-set add", {"/etc/qelonetbkp.conf"}, NetBkpSetAdd},
	        {"rsync secret add",
	         {"/etc/rsyncd.secrets", "/etc/rsyncd.conf"},
	         [] {
		         return QELONetBackupSetServerPasswd(nullptr, "linked", "s1",
		                                             NETBKP_OP_ADD);
	         }},
	        {"rsync secret rename",
	         {"/etc/rsyncd.secrets", "/etc/rsyncd.conf"},
	         [] {
		         return QELONetBackupSetServerPasswd("linked", "linked2", "s2",
		                                             NETBKP_OP_RENAME);
	         },
	         [] {
		         return QELONetBackupSetServerPasswd(nullptr, "linked", "s1",
		                                             NETBKP_OP_ADD);
	         }},
	        {"event-log settings", {"/etc/qelolog.conf"}, QELOLogSetLogConf},
	        {"event-log file",
	         {"/var/log/qelosys.log"},
	         [] {
		         return QELOLogSet1(QELOLOG_SYS, 2, 0x100, "linked", nullptr, nullptr,
		                            nullptr);
	         }},
	        {"auto-block add",
	         {"/etc/qeloIPs.deny"},
	         [] { return QELOAutoBlockIPAdd("10.9.9.9"); }},
	        {"FTP chroot add",
	         {"/usr/qelo/etc/ftpchroot.conf"},
	         [] { return WithList(QELOFTPAddChrootUser, "linked"); }},
	        {"FTP deny delete",
	         {"/etc/hosts.deny"},
	         [] { return WithList(DenyDelete, "10.0.0.1"); }},
	        {"share dump",
	         {"/usr/qelo/etc/smb.conf"},
	         Dumped<PQELOSHAREDB, QELOShareDBOpen, QELOShareDBDump, CloseShare>},
	        {"group dump",
	         {"/etc/group"},
	         Dumped<PQELOGROUPDB, QELOGroupDBOpen, QELOGroupDBDump, QELOGroupDBClose>},
	        {"account dump",
	         {"/etc/passwd", "/etc/shadow", "/etc/qelouser.conf",
	          "/usr/qelo/etc/private/smbpasswd"},
	         Dumped<PQELOUSERDB, QELOUserDBOpen, QELOUserDBDump, QELOUserDBClose>},
	        {"system setting",
	         {"/etc/qeloinfo.conf"},
	         [] { return QELOINFOSetKeyValue("linked", "1"); }},
	};
	for (const Writer &w : writers) {
		for (const char *name : w.names) {
			for (auto plant : {symlink, link}) {
				SCOPED_TRACE(
				        std::string(w.what) + ", " + name +
				        (plant == symlink ? ", symbolic link" : ", hard link"));
				/* The target holds what the name held, so that a writer
				 * that follows the link finds a file it can change. */
				const std::string target =
				        fs::path(name).parent_path() / "link-target";
				/* Every file of the writer comes back as it was after
				 * each try, so that each try has something to write. */
				for (const char *n : w.names)
					ASSERT_EQ(Copy(n, std::string(n) + ".kept"), 0);
				ASSERT_EQ(w.prepare(), 0);
				const bool had = fs::exists(name);
				if (had)
					fs::copy_file(name, target);
				else
					WriteFile(target, "private\n");
				ASSERT_EQ(chmod(target.c_str(), 0600), 0);
				const Seen before = Look(target);
				fs::path saved = std::string(name) + ".saved";
				if (had)
					fs::rename(name, saved);
				ASSERT_EQ(plant(target.c_str(), name), 0);

				const int rc = w.call();
				qelo::test::WaitForOtherInstances();
				EXPECT_EQ(Look(target), before);
				struct stat at {
				}, of{};
				ASSERT_EQ(stat(target.c_str(), &of), 0);
				const bool replaced = lstat(name, &at) == 0 &&
				                      S_ISREG(at.st_mode) && at.st_ino != of.st_ino;
				EXPECT_TRUE(rc != 0 || replaced) << "rc " << rc;

				fs::remove(name);
				fs::remove(target);
				fs::remove(saved);
				for (const char *n : w.names)
					ASSERT_EQ(Copy(std::string(n) + ".kept", n), 0);
			}
		}
	}
}

} // namespace

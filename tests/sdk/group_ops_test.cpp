/* The group operations over the fixture appliance's accounts and shares
 * (sim/fixtures/accounts, sim/fixtures/shares): look-ups, creation, update,
 * renames carried into the share definitions, member lists and the
 * mail-submission group. */
#include "qelo/group.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qelo/share.h"
#include "qeloi/group_move.h"
#include "slib/err.h"
#include "slib/list.h"
#include "slib/lock.h"
#include "support/inside.h"
#include "support/lock_probe.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::Shell;
using qelo::test::WriteFile;

void Append(const char *path, const std::string &text)
{
	WriteFile(path, ReadFile(path) + text);
}

std::vector<std::string> Members(const char *group)
{
	std::vector<std::string> out;
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	if (QELOGroupListMember(group, &list) != 0) {
		out.push_back("<" + std::to_string(SLIBErrGet()) + ">");
	} else {
		for (int i = 0; const char *s = SzSLIBSzListGet(list, i); i++)
			out.emplace_back(s);
	}
	SLIBSzListFree(list);
	return out;
}

/* Sets a group of the given name, id and members; 0, or the error code. */
int SetGroup(const char *old_name, const char *name, int gid = -1,
             std::vector<const char *> members = {}, int *gid_out = nullptr)
{
	members.push_back(nullptr);
	QELOGROUP g{};
	g.szName = const_cast<char *>(name);
	g.gid = gid;
	g.ppszMember = const_cast<char **>(members.data());
	int rc = QELOGroupSet(old_name, &g);
	if (gid_out)
		*gid_out = g.gid;
	return rc == 0 ? 0 : SLIBErrGet();
}

/* The line of a name in a colon-separated file, or "<none>". */
std::string FileLine(const char *path, const std::string &name)
{
	std::string all = "\n" + ReadFile(path);
	size_t at = all.find("\n" + name + ":");
	if (at == std::string::npos)
		return "<none>";
	return all.substr(at + 1, all.find('\n', at + 1) - at - 1);
}

/* The value of key in a section of smb.conf as the file holds it. */
std::string ShareKey(const std::string &share, const std::string &key)
{
	std::string conf = ReadFile("/usr/qelo/etc/smb.conf");
	size_t at = conf.find("[" + share + "]\n");
	if (at == std::string::npos)
		return "<no share>";
	size_t end = conf.find("\n[", at + 1);
	size_t k = conf.find("\t" + key + "=", at);
	if (k == std::string::npos || k > end)
		return "<no key>";
	k += key.size() + 2;
	return conf.substr(k, conf.find('\n', k) - k);
}

/* grpck over the group lines (the first line is the file's id index). */
std::string GroupCheck(int *status)
{
	return Shell("tail -n +2 /etc/group > /tmp/group.plain && grpck -r /tmp/group.plain 2>&1",
	             status);
}

bool OthersCanChangeGroups()
{
	return qelo::test::OthersCanLock(lock_gr);
}

TEST(GroupOps, GetFindsAnyCaseAndDomainGroups)
{
	IN_SHARES_SANDBOX();
	WriteFile("/usr/qelo/etc/smb.conf", "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n" +
	                                            ReadFile("/usr/qelo/etc/smb.conf").substr(9));
	Append("/etc/qeloinfo.conf", "runsamba=\"yes\"\n");
	PQELOGROUP g = nullptr;
	ASSERT_EQ(QELOGroupGet("STAFF", &g), 0) << std::hex << SLIBErrGet();
	EXPECT_STREQ(g->szName, "staff");
	EXPECT_EQ(g->gid, 65536);
	ASSERT_EQ(QELOGroupGet("ostra\\domain admins", &g), 0);
	EXPECT_STREQ(g->szName, "OSTRA\\Domain Admins");
	EXPECT_EQ(g->gid, -1);
	EXPECT_EQ(g->type, QELO_GROUP_TYPE_DOMAIN);
	EXPECT_EQ(g->ppszMember[0], nullptr);
	const struct {
		const char *name;
		PQELOGROUP *out;
		int code;
	} fails[] = {
	        {"nosuch", &g, ERR_NO_SUCH_GROUP},
	        {nullptr, &g, ERR_BAD_PARAMETER},
	        {"staff", nullptr, ERR_BAD_PARAMETER},
	        {"\xff", &g, ERR_SYSTEM},
	};
	for (const auto &f : fails) {
		SCOPED_TRACE(f.code);
		EXPECT_EQ(QELOGroupGet(f.name, f.out), -1);
		EXPECT_EQ(SLIBErrGet(), f.code);
	}
	EXPECT_TRUE(OthersCanChangeGroups());

	/* A caller's own shared hold survives both a look-up and a setter
	 * refused because it would need the lock exclusive. */
	ASSERT_EQ(ErrSLIBFileLock(lock_gr | LOCK_SH | LOCK_NB, 5), 0);
	EXPECT_EQ(QELOGroupGet("staff", &g), 0);
	EXPECT_EQ(SetGroup(nullptr, "team"), ERR_LOCK_FAILED);
	EXPECT_FALSE(OthersCanChangeGroups());
	ASSERT_EQ(ErrSLIBFileUnlock(lock_gr), 0);
	EXPECT_TRUE(OthersCanChangeGroups());
	QELOGroupFree(g);
}

TEST(GroupOps, CreateAndUpdateWithTheirRefusals)
{
	IN_SHARES_SANDBOX();
	int gid = 0;
	ASSERT_EQ(SetGroup(nullptr, "Team", -1, {"alice", "ghost", "bob"}, &gid), 0);
	EXPECT_EQ(gid, 65538);
	EXPECT_EQ(FileLine("/etc/group", "Team"), "Team:x:65538:alice,bob");
	EXPECT_EQ(ReadFile("/etc/group").substr(0, 24), "#$_@GID__INDEX@_$65538$\n");
	ASSERT_EQ(SetGroup(nullptr, "crew", -1, {}, &gid), 0);
	EXPECT_EQ(gid, 65539);
	/* A given id is taken as it is, even when another group has it. */
	ASSERT_EQ(SetGroup(nullptr, "twin", 65536), 0);
	EXPECT_EQ(FileLine("/etc/group", "twin"), "twin:x:65536:");

	/* An update under the same name in any case keeps the description. */
	ASSERT_EQ(SetGroup("STAFF", "staff", 65536, {"bob"}), 0);
	EXPECT_EQ(FileLine("/etc/group", "staff"), "staff:x:65536:bob");
	EXPECT_EQ(FileLine("/etc/group_desc", "staff"), "staff:The staff: all of it");
	ASSERT_EQ(SetGroup("administrators", "administrators", 101, {"admin", "alice"}), 0);

	std::string group = ReadFile("/etc/group");
	const struct {
		const char *what, *old_name, *name;
		int gid, code;
	} fails[] = {
	        {"create onto another case", nullptr, "STAFF", -1, ERR_GROUP_EXISTS},
	        {"rename onto a group", "dev", "Staff", 65537, ERR_GROUP_EXISTS},
	        {"update a missing group", "ghosts", "ghosts", 65600, ERR_NO_SUCH_GROUP},
	        {"rename a missing group", "ghosts", "spirits", 65600, ERR_NO_SUCH_GROUP},
	        {"rename a system group", "administrators", "bosses", 101, ERR_GROUP_NOT_DELETABLE},
	        {"update users", "users", "users", 100, ERR_GROUP_NOT_DELETABLE},
	        {"empty name", nullptr, "", 65600, ERR_BAD_PARAMETER},
	        {"invalid name", nullptr, "a:b", 65600, ERR_GROUP_RECORD},
	};
	for (const auto &f : fails) {
		SCOPED_TRACE(f.what);
		EXPECT_EQ(SetGroup(f.old_name, f.name, f.gid), f.code);
	}
	EXPECT_EQ(ReadFile("/etc/group"), group);
	EXPECT_EQ(QELOGroupSet(nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	int status = -1;
	std::string out = GroupCheck(&status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_TRUE(OthersCanChangeGroups());
}

TEST(GroupOps, RenameIsCarriedIntoTheSharesAndTheSettingsFile)
{
	IN_SHARES_SANDBOX();
	/* No share store exists yet: it is built from smb.conf while "staff"
	 * is still stored, so its entries survive to be renamed. A group
	 * whose name begins with the renamed one's must stay. */
	Append("/etc/group", "staffers:x:65540:bob\n");
	Append("/usr/qelo/etc/smb.conf",
	       "[crew]\n\tpath=/volume1/crew\n\twrite list=@staffers,@staff\n"
	       "\tinvalid users=@dev\n");
	ASSERT_EQ(SetGroup("STAFF", "team", 65536, {"alice"}), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(FileLine("/etc/group", "team"), "team:x:65536:alice");
	EXPECT_EQ(FileLine("/etc/group", "staff"), "<none>");
	EXPECT_EQ(FileLine("/etc/group_desc", "team"), "team:The staff: all of it");
	EXPECT_EQ(ShareKey("photo", "write list"), "nobody,alice,@team,nobody");
	EXPECT_EQ(ShareKey("crew", "write list"), "nobody,@staffers,@team,nobody");
	EXPECT_EQ(ShareKey("crew", "invalid users"), "nobody,@dev,nobody");
	EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf").find("@staff,"), std::string::npos);

	/* The file service's own reader finds the new group named. */
	for (const char *dir : {"/run/samba", "/var/lib/samba", "/var/cache/samba"})
		std::filesystem::create_directories(dir);
	int status = -1;
	std::string out = Shell("testparm -s /usr/qelo/etc/smb.conf 2>/dev/null", &status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_NE(out.find("[photo]"), std::string::npos) << out;
	EXPECT_NE(out.find("\twrite list = nobody alice @team nobody\n"), std::string::npos) << out;
	EXPECT_NE(out.find("\twrite list = nobody @staffers @team nobody\n"), std::string::npos)
	        << out;
	out = GroupCheck(&status);
	EXPECT_EQ(status, 0) << out;

	/* Only the letter case changes: the shares follow it. */
	ASSERT_EQ(SetGroup("TEAM", "Team", 65536, {"alice"}), 0);
	EXPECT_EQ(ShareKey("photo", "write list"), "nobody,alice,@Team,nobody");
	EXPECT_EQ(FileLine("/etc/group", "Team"), "Team:x:65536:alice");
}

/* Older systems gave regular groups ids from 1025 on: the group operations
 * keep such a group under its name, and only the updater's move renames it,
 * its id, members, description and share entries following. */
TEST(GroupOps, OnlyTheMoveRenamesARegularGroupOfAnOlderSystem)
{
	IN_SHARES_SANDBOX();
	Append("/etc/group", "ftp:x:1025:alice,bob\n");
	Append("/etc/group_desc", "ftp:Uploads\n");
	Append("/usr/qelo/etc/smb.conf", "[up]\n\tpath=/volume1/up\n\twrite list=@ftp,alice\n");
	const std::string group = ReadFile("/etc/group");
	EXPECT_EQ(SetGroup("ftp", "ftp1", 1025, {"alice", "bob"}), ERR_GROUP_NOT_DELETABLE);
	EXPECT_EQ(ReadFile("/etc/group"), group);

	auto move = [](const char *old_name, const char *name, int gid) {
		const char *members[] = {"alice", "bob", nullptr};
		QELOGROUP g{};
		g.szName = const_cast<char *>(name);
		g.gid = gid;
		g.ppszMember = const_cast<char **>(members);
		return GroupMoveRegular(old_name, &g) == 0 ? 0 : SLIBErrGet();
	};
	ASSERT_EQ(move("FTP", "ftp1", 1025), 0);
	EXPECT_EQ(FileLine("/etc/group", "ftp1"), "ftp1:x:1025:alice,bob");
	EXPECT_EQ(FileLine("/etc/group", "ftp"), "<none>");
	EXPECT_EQ(FileLine("/etc/group_desc", "ftp1"), "ftp1:Uploads");
	EXPECT_EQ(ShareKey("up", "write list"), "nobody,@ftp1,alice,nobody");
	/* The id record followed the name: the group is updated under it and
	 * the freed name is taken by the system's group. */
	ASSERT_EQ(SetGroup("ftp1", "ftp1", 1025, {"bob"}), 0);
	EXPECT_EQ(FileLine("/etc/group", "ftp1"), "ftp1:x:1025:bob");
	ASSERT_EQ(SetGroup(nullptr, "ftp", 21), 0);
	int status = -1;
	std::string out = GroupCheck(&status);
	EXPECT_EQ(status, 0) << out;

	/* The system's own groups stay where they are for the move too. */
	const struct {
		const char *old_name, *name;
		int gid, code;
	} refused[] = {
	        {"administrators", "bosses", 101, ERR_GROUP_NOT_DELETABLE},
	        {"users", "people", 100, ERR_GROUP_NOT_DELETABLE},
	        {"ftp", "ftp2", 21, ERR_GROUP_NOT_DELETABLE},
	        {nullptr, "ftp2", 1025, ERR_BAD_PARAMETER},
	};
	const std::string now = ReadFile("/etc/group");
	for (const auto &r : refused) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(move(r.old_name, r.name, r.gid), r.code);
	}
	EXPECT_EQ(ReadFile("/etc/group"), now);
}

TEST(GroupOps, ARenameNeedsReadableSharesBeforeTheGroupChanges)
{
	IN_SHARES_SANDBOX();
	std::string group = ReadFile("/etc/group");
	std::string conf = ReadFile("/usr/qelo/etc/smb.conf");
	/* The share store cannot be built: nothing changes at all. */
	ASSERT_EQ(rename("/usr/qelo/etc/smb.conf", "/usr/qelo/etc/smb.conf.away"), 0);
	EXPECT_NE(SetGroup("staff", "team", 65536), 0);
	EXPECT_EQ(ReadFile("/etc/group"), group);
	ASSERT_EQ(rename("/usr/qelo/etc/smb.conf.away", "/usr/qelo/etc/smb.conf"), 0);
	/* An update needs no shares. */
	ASSERT_EQ(rename("/usr/qelo/etc/smb.conf", "/usr/qelo/etc/smb.conf.away"), 0);
	EXPECT_EQ(SetGroup("staff", "staff", 65536, {"bob"}), 0);
	ASSERT_EQ(rename("/usr/qelo/etc/smb.conf.away", "/usr/qelo/etc/smb.conf"), 0);

	/* A share that cannot be read: the rename reports the failure and the
	 * settings file stays as it was. */
	PQELOSHAREDB db = QELOShareDBOpen();
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(QELOBDbSet(db->pDb, "ZZZ", 4, "broken", 7), 0);
	/* Sealed with it: a tree changed behind its seal is rebuilt instead. */
	FILE *fp = std::fopen("/usr/qelo/etc/smb.conf", "re");
	ASSERT_NE(fp, nullptr);
	ASSERT_EQ(QELOShareDBBuild(fp, db), 0);
	std::fclose(fp);
	QELOShareDBClose(db);
	conf = ReadFile("/usr/qelo/etc/smb.conf");
	EXPECT_NE(SetGroup("staff", "team", 65536), 0);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf"), conf);
}

TEST(GroupOps, MembersAndTheMailSubmissionGroup)
{
	IN_SHARES_SANDBOX();
	EXPECT_EQ(Members("USERS"),
	          (std::vector<std::string>{"admin", "alice", "bob", "guest", "nobody"}));
	EXPECT_EQ(Members("staff"), (std::vector<std::string>{"alice", "bob"}));
	EXPECT_EQ(Members("nosuch"),
	          std::vector<std::string>{"<" + std::to_string(ERR_NO_SUCH_GROUP) + ">"});

	EXPECT_EQ(QELOSmmspGroupSet(nullptr, "alice", QELO_SMMSP_ADD), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_GROUP);
	Append("/etc/group", "smmsp:x:25:\n");
	const struct {
		const char *old_name, *new_name;
		int op;
	} bad[] = {{"a", nullptr, 1}, {nullptr, "b", 2}, {"a", nullptr, 2},
	           {nullptr, "b", 3}, {"a", "b", 0},     {"a", "b", 4}};
	for (const auto &b : bad) {
		SCOPED_TRACE(b.op);
		EXPECT_EQ(QELOSmmspGroupSet(b.old_name, b.new_name, b.op), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	ASSERT_EQ(QELOSmmspGroupSet(nullptr, "alice", QELO_SMMSP_ADD), 0)
	        << std::hex << SLIBErrGet();
	ASSERT_EQ(QELOSmmspGroupSet(nullptr, "bob", QELO_SMMSP_ADD), 0);
	ASSERT_EQ(QELOSmmspGroupSet(nullptr, "alice", QELO_SMMSP_ADD), 0);
	EXPECT_EQ(FileLine("/etc/group", "smmsp"), "smmsp:x:25:alice,bob");
	ASSERT_EQ(QELOSmmspGroupSet("ALICE", nullptr, QELO_SMMSP_REMOVE), 0);
	EXPECT_EQ(FileLine("/etc/group", "smmsp"), "smmsp:x:25:bob");
	ASSERT_EQ(QELOSmmspGroupSet("Bob", "admin", QELO_SMMSP_RENAME), 0);
	EXPECT_EQ(FileLine("/etc/group", "smmsp"), "smmsp:x:25:admin");
	EXPECT_EQ(Members("smmsp"), std::vector<std::string>{"admin"});
}

} // namespace

namespace
{

/* A rename whose account files are changed and whose record is written,
 * but whose member lists and shares are not carried yet, as a change cut
 * short there leaves it. */
void HalfCarried(const char *sed_files, const char *files, const char *record)
{
	int status = -1;
	std::string out = Shell(std::string("sed -i '") + sed_files + "' " + files, &status);
	ASSERT_EQ(status, 0) << out;
	WriteFile("/etc/passwd.renames", record);
	ASSERT_EQ(chmod("/etc/passwd.renames", 0600), 0);
}

std::string GroupLine(const char *gid)
{
	return Shell(std::string("grep -E '^[^:]*:x:") + gid + ":' /etc/group");
}

/* A group read while a rename is half carried and set back with a member
 * more: the renamed member, or the renamed group, is kept under its new
 * name. */
TEST(GroupOps, SetAfterAHalfCarriedRenameKeepsTheRenamed)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "services", "users");
	QELOGroupDBClose(QELOGroupDBOpen());
	HalfCarried("s/^alice:/alicia:/",
	            "/etc/passwd /etc/shadow /etc/qelouser.conf /usr/qelo/etc/private/smbpasswd",
	            "15\nalice:alicia:1026\n");
	PQELOGROUP g = nullptr;
	ASSERT_EQ(QELOGroupGet("staff", &g), 0);
	std::vector<const char *> members;
	for (char **m = g->ppszMember; *m; m++)
		members.push_back(*m);
	members.push_back("admin");
	members.push_back(nullptr);
	g->ppszMember = const_cast<char **>(members.data());
	ASSERT_EQ(QELOGroupSet("staff", g), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(g);
	EXPECT_EQ(Shell("grep ^staff: /etc/group | cut -d: -f4 | tr , '\\n' | grep -ix -e alice "
	                "-e alicia -e admin | sort | paste -sd,"),
	          "admin,alicia\n");

	/* The group read before its rename reached /etc/group. */
	g = nullptr;
	ASSERT_EQ(QELOGroupGet("dev", &g), 0);
	HalfCarried("s/^dev:/devs:/", "/etc/group", "1\n@dev:@devs:65537\n");
	const char *dev_members[] = {"bob", "admin", nullptr};
	g->ppszMember = const_cast<char **>(dev_members);
	ASSERT_EQ(QELOGroupSet("dev", g), 0) << std::hex << SLIBErrGet();
	QELOGroupFree(g);
	EXPECT_EQ(GroupLine("65537"), "devs:x:65537:bob,admin\n");
}

} // namespace

/* Group records and lines, the group store over the fixture's group files,
 * and the valid-user lists cleaned against the user and group stores. */
#include "qelo/group.h"
#include "qelo/userlist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"
#include "support/tree_damage.h"

namespace
{

using qelo::test::HeldOpen;
using qelo::test::InChild;
using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::Shell;
using qelo::test::WaitForTheNextSecond;
using qelo::test::WriteFile;

std::string Members(const QELOGROUP *g)
{
	std::string out;
	for (char **m = g->ppszMember; *m; m++)
		out += std::string(out.empty() ? "" : ",") + *m;
	return out;
}

TEST(GroupRecord, AllocUnpackAndNames)
{
	const char *members[] = {"a", "nobody", "", "b", nullptr};
	PQELOGROUP g = nullptr;
	ASSERT_EQ(QELOGroupAlloc2(&g, "staff", 65536, members), 0);
	EXPECT_EQ(Members(g), "a,b");
	EXPECT_EQ(g->type, QELO_GROUP_TYPE_LOCAL);
	const char *own[] = {g->ppszMember[0], nullptr};
	EXPECT_EQ(QELOGroupAlloc2(&g, "x", 1, own), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_STREQ(g->szName, "staff");

	const struct {
		const char *line;
		int rc, code, gid;
		const char *name, *members;
	} lines[] = {
	        {"dev:x:65537:bob,carl", 0, 0, 65537, "dev", "bob,carl"},
	        {"root:x:0:", 0, 0, 0, "root", ""},
	        {"OSTRA\\Admins:x:-1:", 0, 0, -1, "OSTRA\\Admins", ""},
	        {"a:x:1", -1, ERR_BAD_RECORD, 0, "", ""},
	        {"a:x:1:b:c", -1, ERR_BAD_RECORD, 0, "", ""},
	        {":x:1:", -1, ERR_GROUP_RECORD, 0, "", ""},
	};
	for (const auto &c : lines) {
		SCOPED_TRACE(c.line);
		ASSERT_EQ(QELOGroupDBUnpack(c.line, &g), c.rc);
		if (c.rc) {
			EXPECT_EQ(SLIBErrGet(), c.code);
			continue;
		}
		EXPECT_STREQ(g->szName, c.name);
		EXPECT_EQ(g->gid, c.gid);
		EXPECT_EQ(Members(g), c.members);
	}
	EXPECT_EQ(g->type, QELO_GROUP_TYPE_DOMAIN);
	QELOGroupFree(g);

	const struct {
		std::string name;
		int want;
	} names[] = {{"", 0},
	             {"abcdefghijklmno", 1},
	             {"abcdefghijklmnop", 0},
	             {"-a", 0},
	             {"a ", 0},
	             {"a b.c_d-e", 1},
	             {"a:b", 0},
	             {"a\\b", 0},
	             {"\xC3\xA9quipe", 1}};
	for (const auto &c : names) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(QELOGroupIsValidName(c.name.c_str()), c.want);
	}
}

/* Every record of the three trees except stamps and marks. */
std::multimap<std::string, std::string> Records(PQELOGROUPDB db)
{
	std::multimap<std::string, std::string> out;
	PQELOBDB trees[] = {db->pGRPName, db->pGRPGID, db->pGRPDesc};
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(QELOBDbCursorSetType(trees[i], BDB_CURSOR_FIRST), 0);
		while (QELOBDbCursorGet(trees[i], 0, &key, &cb_key, &data, &cb_data) == 0) {
			EXPECT_EQ(QELOBDbCursorSetType(trees[i], BDB_CURSOR_NEXT), 0);
			std::string k(static_cast<char *>(key), cb_key);
			if (k.rfind("#QELO@", 0) != 0)
				out.emplace(std::to_string(i) + " " + k,
				            std::string(static_cast<char *>(data), cb_data));
		}
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return out;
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

TEST(GroupStore, BuildCheckAndRebuild)
{
	IN_ACCOUNTS_SANDBOX();
	PQELOGROUPDB db = QELOGroupDBOpen();
	ASSERT_NE(db, nullptr) << std::hex << SLIBErrGet();
	/* Members cleaned against the user store, in its letter case. */
	EXPECT_EQ(Line(db->pGRPName, "STAFF"), "staff:x:65536:alice,bob");
	EXPECT_EQ(Line(db->pGRPGID, "065536"), "STAFF");
	EXPECT_EQ(Line(db->pGRPDesc, "STAFF"), "staff:The staff: all of it");
	char name[16];
	EXPECT_EQ(QELOGroupDBCheckExists(db, "STAFF", 5, name, sizeof name), 1);
	EXPECT_STREQ(name, "staff");
	EXPECT_EQ(QELOGroupDBCheckExists(db, "STAFF", 5, name, 5), 0);
	EXPECT_EQ(QELOGroupDBCheckExists(db, "NONE", 4, nullptr, 0), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_GROUP);
	auto want = Records(db);

	/* A touched group file: rebuilt; another handle reopens. */
	PQELOGROUPDB other = nullptr;
	ASSERT_EQ(QELOGroupDBOpenFile(&other, QELO_GROUP_DB_PREFIX), 0);
	WriteFile("/etc/group", ReadFile("/etc/group") + "qa:x:65538:alice\n");
	struct stat st;
	ASSERT_EQ(stat("/etc/group", &st), 0);
	struct timespec ts[2] = {{0, UTIME_OMIT}, {st.st_mtime + 5, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, "/etc/group", ts, 0), 0);
	EXPECT_EQ(QELOGroupDBCheckAndRebuild(&db), 1);
	EXPECT_EQ(Line(db->pGRPName, "QA"), "qa:x:65538:alice");
	EXPECT_EQ(QELOGroupDBCheckAndRebuild(&other), 1);
	EXPECT_EQ(Records(other), Records(db));
	QELOGroupDBClose(other);

	/* One tree missing: all three made afresh, no id twice. */
	QELOGroupDBClose(db);
	ASSERT_EQ(unlink("/tmp/.db.group.desc.0966"), 0);
	db = nullptr;
	ASSERT_EQ(QELOGroupDBOpenFile(&db, QELO_GROUP_DB_PREFIX), 1);
	std::string dump = Shell("db5.3_dump -p /tmp/.db.group.id.0966");
	EXPECT_EQ(dump.find("065536"), dump.rfind("065536")) << dump;
	EXPECT_NE(dump.find("#CURRENT_GID"), std::string::npos);
	QELOGroupDBClose(db);

	/* A bad id fails the build; a missing description file too. */
	std::string group = ReadFile("/etc/group");
	WriteFile("/etc/group", group + "bad:x:abc:\n");
	db = nullptr;
	EXPECT_EQ(QELOGroupDBOpenFile(&db, "/tmp/g1"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	EXPECT_FALSE(std::filesystem::exists("/tmp/g1.name.0966"));
	WriteFile("/etc/group", group + "short:x\n");
	std::filesystem::remove("/etc/group_desc");
	EXPECT_EQ(QELOGroupDBOpenFile(&db, "/tmp/g2"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
}

/* A build whose read fails anywhere leaves no store, or a whole one. */
TEST(GroupStore, ReadFailuresAnywhereInABuildLeaveNoStore)
{
	IN_ACCOUNTS_SANDBOX();
	std::string more;
	for (int gid = 70000; gid < 70300; gid++)
		more += "group" + std::to_string(gid) + ":x:" + std::to_string(gid) +
		        ":alice,bob\n";
	WriteFile("/etc/group", ReadFile("/etc/group") + more);
	PQELOGROUPDB db = nullptr;
	ASSERT_EQ(QELOGroupDBOpenFile(&db, "/tmp/whole"), 1);
	const auto want = Records(db);
	QELOGroupDBClose(db);

	int runs = qelo::test::ForEachFailingRead([&](int n) {
		const std::string prefix = "/tmp/f" + std::to_string(n);
		PQELOGROUPDB got = nullptr;
		if (QELOGroupDBOpenFile(&got, prefix.c_str()) < 0)
			return !std::filesystem::exists(prefix + ".name.0966");
		bool whole = Records(got) == want;
		QELOGroupDBClose(got);
		return whole;
	});
	EXPECT_GT(runs, 3); /* the group file took several reads */
}

/* The dump puts the group files in place by renames: each new file is on
 * disk before its rename, and the folder after them, so that a power cut
 * finds the old files or the new ones, never an empty one. */
TEST(GroupStore, DumpSyncsTheNewFilesBeforeTheirRenames)
{
	if (std::getenv("QELO_GROUP_DUMP_CHILD")) {
		PQELOGROUPDB db = QELOGroupDBOpen();
		_exit(db && QELOGroupDBDump(db) == 0 ? 0 : 1);
	}
	IN_ACCOUNTS_SANDBOX();
	QELO_NEED_STRACE();
	std::string out;
	int status = qelo::test::RunSelfTraced(
	        {"QELO_GROUP_DUMP_CHILD=1"}, "GroupStore.DumpSyncsTheNewFilesBeforeTheirRenames",
	        {.trace = "fsync,rename", .out = "/root/trace", .fds = true}, &out);
	ASSERT_EQ(status, 0) << out;
	std::string trace = ReadFile("/root/trace");
	for (const char *file : {"/etc/group", "/etc/group_desc"}) {
		SCOPED_TRACE(file);
		std::string tmp = std::string(file) +
		                  (std::strcmp(file, "/etc/group") == 0 ? "_tmp" : ".tmp");
		size_t synced = trace.find("<" + tmp + ">)");
		size_t renamed = trace.find("rename(\"" + tmp + "\", \"" + file + "\")");
		ASSERT_NE(renamed, std::string::npos) << trace;
		EXPECT_LT(synced, renamed) << trace;
		EXPECT_NE(trace.find("fsync(", renamed), std::string::npos) << trace;
	}
}

/* Stores the line of group dev in the trees, written out; with commit,
 * dumped to the group files and sealed, else left unsealed as a process
 * killed before its dump leaves it. */
bool SetDev(const char *line, bool commit)
{
	PQELOGROUPDB db = QELOGroupDBOpen();
	PQELOGROUP dev = QELOGroupAlloc(line);
	bool ok = db && dev && QELOGroupDBSet(db, "DEV", 3, dev) == 0 &&
	          (!commit || QELOGroupDBDump(db) == 0);
	QELOGroupFree(dev);
	QELOGroupDBClose(db);
	return ok;
}

std::string DevMembers()
{
	PQELOGROUP g = nullptr;
	if (QELOGroupGet("dev", &g) != 0)
		return "<" + std::to_string(SLIBErrGet()) + ">";
	std::string members = Members(g);
	QELOGroupFree(g);
	return members;
}

/* A look-up keeps the name tree open for the next one, but only while
 * neither it nor the group file changed since. */
TEST(GroupStore, LookUpsReuseOnlyTreesThatNothingChanged)
{
	IN_ACCOUNTS_SANDBOX();
	QELOGroupDBClose(QELOGroupDBOpen());
	WaitForTheNextSecond(); /* files of an earlier second: the tree may be kept */
	EXPECT_EQ(DevMembers(), "bob");
	EXPECT_TRUE(HeldOpen("/tmp/.db.group.name.0966"));

	ASSERT_TRUE(InChild([] { return SetDev("dev:x:65537:alice,bob", true); }));
	EXPECT_EQ(DevMembers(), "alice,bob");

	WaitForTheNextSecond();
	EXPECT_EQ(DevMembers(), "alice,bob");
	ASSERT_TRUE(HeldOpen("/tmp/.db.group.name.0966"));
	ASSERT_TRUE(InChild([] { return SetDev("dev:x:65537:bob", false); }));
	EXPECT_EQ(DevMembers(), "alice,bob");
}

/* A page of a sealed tree damaged in place, the file's size kept: the
 * first look-up, walk or free-id search after it reads /etc/group, never
 * the damaged tree (which missed existing groups, handed out a taken id,
 * or ran without end). */
TEST(GroupStore, DamagedPagesAreNeverRead)
{
	IN_ACCOUNTS_SANDBOX();
	constexpr int kGroups = 6000;
	/* Ids 70000 up; the last id handed out 71031, so the search for a
	 * free one passes every id above it. */
	std::string group = ReadFile("/etc/group");
	group.replace(0, group.find('\n'), "#$_@GID__INDEX@_$71031$");
	for (int i = 0; i < kGroups; i++)
		group += "grp" + std::to_string(i) + ":x:" + std::to_string(70000 + i) + ":\n";
	WriteFile("/etc/group", group);
	qelo::test::ExpectDamageNeverRead(
	        {{"/tmp/.db.group.name.0966", std::string("GRP1032", 8)},
	         {"/tmp/.db.group.id.0966", std::string("071032", 7)}},
	        [] { QELOGroupDBClose(QELOGroupDBOpen()); }, "walked",
	        [&](bool walk) {
		        if (!walk) {
			        PQELOGROUP g = nullptr;
			        bool ok = QELOGroupGet("grp1032", &g) == 0 && g->gid == 71032;
			        QELOGroupFree(g);
			        return ok;
		        }
		        PQELOGROUPDB db = QELOGroupDBOpen();
		        PQELOGROUP g = nullptr;
		        int n = 0;
		        while (db && QELOGroupDBGetByCursor(db, &g, 1, 1) == 0)
			        n += std::strncmp(g->szName, "grp", 3) == 0;
		        bool ok = n == kGroups && SLIBErrGet() == ERR_END_OF_DATA &&
		                  QELOGroupGetFreeGid(db) == 70000 + kGroups;
		        QELOGroupFree(g);
		        QELOGroupDBClose(db);
		        return ok;
	        });
}

/* A store that lost a group after it was opened (a page of the id tree
 * damaged under a writer that holds it) never takes it out of /etc/group:
 * the dump is refused, the file stays as it was, and the store is rebuilt
 * from it. A group the change itself removes does leave the file. */
TEST(GroupStore, DumpNeverDropsAGroupTheFileHolds)
{
	IN_ACCOUNTS_SANDBOX();
	std::string group = ReadFile("/etc/group");
	for (int i = 0; i < 3000; i++)
		group += "grp" + std::to_string(i) + ":x:" + std::to_string(70000 + i) + ":\n";
	WriteFile("/etc/group", group);
	QELOGroupDBClose(QELOGroupDBOpen());
	group = ReadFile("/etc/group");

	PQELOGROUPDB db = QELOGroupDBOpen();
	ASSERT_NE(db, nullptr);
	ASSERT_TRUE(qelo::test::DamageTree("/tmp/.db.group.id.0966", std::string("071032", 7),
	                                   qelo::test::Damage::kLeafZeroed));
	EXPECT_NE(QELOGroupDBDump(db), 0);
	QELOGroupDBClose(db);
	EXPECT_EQ(ReadFile("/etc/group"), group);
	PQELOGROUP g = nullptr;
	ASSERT_EQ(QELOGroupGet("grp1032", &g), 0);
	EXPECT_EQ(g->gid, 71032);
	QELOGroupFree(g);

	db = QELOGroupDBOpen();
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(QELOGroupDBDelete(db, "GRP7", 4), 0);
	EXPECT_EQ(QELOGroupDBDump(db), 0);
	QELOGroupDBClose(db);
	const std::string now = ReadFile("/etc/group");
	EXPECT_EQ(now.find("\ngrp7:"), std::string::npos);
	EXPECT_NE(now.find("\ngrp1032:"), std::string::npos);
}

TEST(GroupStore, LastGidAndDomainGroups)
{
	IN_ACCOUNTS_SANDBOX();
	std::string body = ReadFile("/etc/group");
	body = body.substr(body.find('\n') + 1);
	const struct {
		std::string head;
		int want;
	} cases[] = {{"#$_@GID__INDEX@_$70000$\n", 70000},
	             {"#$_@GID__INDEX@_$200$\n", 65537},
	             {"", 65537}};
	int i = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.head);
		WriteFile("/etc/group", c.head + body);
		PQELOGROUPDB db = nullptr;
		std::string prefix = "/tmp/l" + std::to_string(i++);
		ASSERT_EQ(QELOGroupDBOpenFile(&db, prefix.c_str()), 1);
		void *data = nullptr;
		uint32_t cb = 0;
		ASSERT_EQ(QELOBDbGet(db->pGRPGID, "#CURRENT_GID", 12, &data, &cb), 0);
		int got;
		std::memcpy(&got, data, 4);
		EXPECT_EQ(got, c.want);
		QELOBDbBufFree(data);
		QELOGroupDBClose(db);
	}
	WriteFile("/usr/qelo/etc/smb.conf", "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n");
	PQELOGROUPDB db = nullptr;
	ASSERT_EQ(QELOGroupDBOpenFile(&db, "/tmp/dg"), 1);
	EXPECT_EQ(Line(db->pGRPName, "OSTRA\\DOMAIN ADMINS"), "OSTRA\\Domain Admins:x:-1:");
	/* Walks: local groups that may change and "users"; domain groups. */
	PQELOGROUP g = nullptr;
	std::string walk;
	while (QELOGroupDBGetByCursor(db, &g, QELO_GROUP_TYPE_LOCAL, 0) == 0)
		walk += std::string(g->szName) + ";";
	EXPECT_EQ(SLIBErrGet(), ERR_END_OF_DATA);
	EXPECT_EQ(walk, "dev;staff;users;");
	ASSERT_EQ(QELOBDbCursorSetType(db->pGRPName, BDB_CURSOR_FIRST), 0);
	walk.clear();
	while (QELOGroupDBGetByCursor(db, &g, QELO_GROUP_TYPE_DOMAIN, 0) == 0)
		walk += std::string(g->szName) + ";";
	EXPECT_EQ(walk, "OSTRA\\Domain Admins;");
	QELOGroupFree(g);
	QELOGroupDBClose(db);
}

class GroupSet : public testing::Test
{
protected:
	void SetUp() override
	{
		if (InSandbox()) {
			db_ = QELOGroupDBOpen();
			ASSERT_NE(db_, nullptr);
		}
	}
	void TearDown() override
	{
		QELOGroupFree(g_);
		QELOGroupDBClose(db_);
	}
	void Fill(const char *name, int gid, std::vector<const char *> members)
	{
		members.push_back(nullptr);
		ASSERT_EQ(QELOGroupAlloc2(&g_, name, gid, members.data()), 0);
	}
	PQELOGROUPDB db_ = nullptr;
	PQELOGROUP g_ = nullptr;
};

TEST_F(GroupSet, StoreRenameDeleteAndDump)
{
	IN_ACCOUNTS_SANDBOX();
	/* A private old description file, made so before the store is read
	 * (a later change to the file would make the store stale). */
	QELOGroupDBClose(db_);
	ASSERT_EQ(chmod("/etc/group_desc", 0600), 0);
	db_ = QELOGroupDBOpen();
	ASSERT_NE(db_, nullptr);
	int gid = QELOGroupGetFreeGid(db_);
	EXPECT_EQ(gid, 65538);
	Fill("qa", gid, {"BOB", "ghost", "alice"});
	ASSERT_EQ(QELOGroupDBSet(db_, nullptr, 0, g_), 0) << std::hex << SLIBErrGet();
	EXPECT_EQ(Line(db_->pGRPName, "QA"), "qa:x:65538:bob,alice");

	/* A rename carries the description under the new name. */
	Fill("people", 65536, {"alice"});
	ASSERT_EQ(QELOGroupDBSet(db_, "STAFF", 5, g_), 0);
	EXPECT_EQ(Line(db_->pGRPName, "STAFF"), "<none>");
	EXPECT_EQ(Line(db_->pGRPDesc, "PEOPLE"), "people:The staff: all of it");
	EXPECT_EQ(Line(db_->pGRPGID, "065536"), "PEOPLE");
	EXPECT_EQ(QELOGroupDBSet(db_, "PEOPLE", 6, g_), 0);
	Fill("dev", 65536, {});
	EXPECT_EQ(QELOGroupDBSet(db_, "PEOPLE", 6, g_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_GROUP_EXISTS);

	/* System groups: kept under their own name only; "users" not at all. */
	Fill("administrators", 101, {"admin", "bob"});
	ASSERT_EQ(QELOGroupDBSet(db_, "ADMINISTRATORS", 14, g_), 0);
	Fill("admins", 101, {"admin"});
	EXPECT_EQ(QELOGroupDBSet(db_, "ADMINISTRATORS", 14, g_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_GROUP_NOT_DELETABLE);
	Fill("users", 100, {"admin"});
	EXPECT_EQ(QELOGroupDBSet(db_, "USERS", 5, g_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_GROUP_NOT_DELETABLE);
	EXPECT_EQ(QELOGroupDBDelete(db_, "ADMINISTRATORS", 14), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_GROUP_NOT_DELETABLE);
	for (const char *bad : {"a\\b", "sixteen-chars-xx", "a:b"}) {
		Fill(bad, 70000, {});
		EXPECT_EQ(QELOGroupDBSet(db_, nullptr, 0, g_), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_GROUP_RECORD);
	}
	Fill("evil", 70001, {"alice\nroot:x:0:"});
	EXPECT_EQ(QELOGroupDBSet(db_, nullptr, 0, g_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);

	/* Deleting a group keeps another's record under the same id. */
	Fill("twin", 65537, {});
	ASSERT_EQ(QELOGroupDBSet(db_, nullptr, 0, g_), 0);
	ASSERT_EQ(QELOGroupDBDelete(db_, "TWIN", 4), 0);
	EXPECT_EQ(Line(db_->pGRPGID, "065537"), "DEV");

	/* The group files are made anew: the default mode, whatever the old. */
	const mode_t mask = umask(022);
	ASSERT_EQ(QELOGroupDBDump(db_), 0) << std::hex << SLIBErrGet();
	umask(mask);
	EXPECT_EQ(qelo::test::ModeOwner("/etc/group_desc").substr(0, 4), "644 ");
	EXPECT_EQ(ReadFile("/etc/group"), "#$_@GID__INDEX@_$65537$\n"
	                                  "root:x:0:\n"
	                                  "users:x:100:admin,guest,alice,bob\n"
	                                  "administrators:x:101:admin,bob\n"
	                                  "nobody:x:65534:\n"
	                                  "people:x:65536:alice\n"
	                                  "dev:x:65537:bob\n"
	                                  "qa:x:65538:bob,alice\n");
	EXPECT_EQ(ReadFile("/etc/group_desc"), "people:The staff: all of it\ndev:Developers\n");
	int status = -1;
	std::string out = Shell("tail -n +2 /etc/group > /tmp/group.plain && grpck -r "
	                        "/tmp/group.plain",
	                        &status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_EQ(Shell("getent group qa"), "qa:x:65538:bob,alice\n");
	PQELOGROUPDB again = nullptr;
	ASSERT_EQ(QELOGroupDBOpenFile(&again, QELO_GROUP_DB_PREFIX), 0);
	EXPECT_EQ(QELOGroupDBCheckAndRebuild(&again), 0);
	QELOGroupDBClose(again);
}

/* A failed dump leaves no temporary file behind: one that cannot write
 * leaves both group files as they were; one whose second rename is refused
 * has put /etc/group alone in place. */
TEST_F(GroupSet, FailedDumpLeavesNoTemporaryFile)
{
	IN_ACCOUNTS_SANDBOX();
	const std::string group = ReadFile("/etc/group"), desc = ReadFile("/etc/group_desc");
	Fill("qa", 65538, {"bob"});
	ASSERT_EQ(QELOGroupDBSet(db_, nullptr, 0, g_), 0) << std::hex << SLIBErrGet();
	auto no_temporaries = [] {
		EXPECT_FALSE(std::filesystem::exists("/etc/group_tmp"));
		EXPECT_FALSE(std::filesystem::exists("/etc/group_desc.tmp"));
		EXPECT_FALSE(std::filesystem::exists("/etc/group_tmp.old"));
	};
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(64, [&] {
		return QELOGroupDBDump(db_) == -1 && SLIBErrGet() == ERR_WRITE_FAILED;
	}));
	EXPECT_EQ(ReadFile("/etc/group"), group);
	EXPECT_EQ(ReadFile("/etc/group_desc"), desc);
	no_temporaries();

	/* The description's rename refused (the second rename of the dump;
	 * the file itself stays as it is, since a change to it would make
	 * the store stale), the store still current: the group file goes
	 * back, the call leaves both files as they were. */
	EXPECT_EQ(qelo::test::WithNthSyscallFailing(__NR_rename, 2, EBUSY,
	                                            [&] {
		                                            return QELOGroupDBDump(db_) == -1 &&
		                                                   SLIBErrGet() ==
		                                                           ERR_RENAME_FAILED;
	                                            }),
	          qelo::test::NthFault::kPassed);
	EXPECT_EQ(ReadFile("/etc/group"), group);
	EXPECT_EQ(ReadFile("/etc/group_desc"), desc);
	no_temporaries();
}

TEST_F(GroupSet, FreeGid)
{
	IN_ACCOUNTS_SANDBOX();
	auto set_current = [&](int v) {
		ASSERT_EQ(QELOBDbSet(db_->pGRPGID, "#CURRENT_GID", 12, &v, 4), 0);
	};
	const struct {
		int current, want;
	} cases[] = {{95536, 65538}, {70000, 70001}, {100, 65538}, {65536, 65538}};
	for (const auto &c : cases) {
		set_current(c.current);
		EXPECT_EQ(QELOGroupGetFreeGid(db_), c.want) << c.current;
	}
	for (int gid = 65536; gid <= 95536; gid++) {
		char key[16];
		std::snprintf(key, sizeof key, "%06d", gid);
		ASSERT_EQ(QELOBDbSet(db_->pGRPGID, key, 7, "X", 2), 0);
	}
	EXPECT_EQ(QELOGroupGetFreeGid(db_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_FREE_GID);
}

TEST(UserList, CleanAndRename)
{
	IN_ACCOUNTS_SANDBOX();
	PQELOUSERDB users = QELOUserDBOpen();
	PQELOGROUPDB groups = QELOGroupDBOpen();
	ASSERT_NE(users, nullptr);
	ASSERT_NE(groups, nullptr);
	const struct {
		const char *list, *want;
	} cases[] = {
	        {"alice,ALICE,nobody,ghost", "alice"},
	        {"bob, alice ,,Bob", "bob,alice"},
	        {"@Staff,@none,@staff", "@staff"},
	        {"OSTRA\\carol,alice", "alice"}, /* not a domain member */
	        {"", ""},
	        {"ghost", ""},
	};
	char *buf = nullptr;
	uint32_t cb = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.list);
		ASSERT_EQ(QELOUserGetValidUserList2(c.list, &buf, &cb, groups, users), 0);
		EXPECT_STREQ(buf, c.want);
	}
	const char *with_group[] = {"alice", "@staff", nullptr};
	EXPECT_EQ(QELOUserGetValidUserList(with_group, &buf, &cb), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);

	/* A domain member with a stale domain list keeps domain entries as
	 * given; with a fresh list only stored ones. */
	WriteFile("/usr/qelo/etc/smb.conf", "[global]\n\tworkgroup=OSTRA\n\tsecurity=domain\n");
	ASSERT_EQ(QELOUserGetValidUserList2("OSTRA\\nobody2,alice", &buf, &cb, groups, users), 0);
	EXPECT_STREQ(buf, "OSTRA\\nobody2,alice");
	ASSERT_EQ(QELOBDbDomainExpireTimeSet(users->pPWDName), 0);
	ASSERT_EQ(QELOUserGetValidUserList2("OSTRA\\nobody2,alice", &buf, &cb, groups, users), 0);
	EXPECT_STREQ(buf, "alice");
	std::free(buf);

	PSLIBSZHASH map = SLIBSzHashAlloc(512);
	ASSERT_GE(SLIBSzHashSetValue(&map, "BOB", "Robert"), 0);
	const char *list = "alice,bOb,,@staff";
	char *out = reinterpret_cast<char *>(0x1); /* never read: a fresh block comes back */
	uint32_t cb_out = 0;
	ASSERT_EQ(QELOUserModifyListConfig(list, &out, &cb_out, map), 1);
	EXPECT_STREQ(out, "alice,Robert,@staff");
	EXPECT_EQ(cb_out, 20u);
	std::free(out);
	ASSERT_EQ(QELOUserModifyListConfig("alice,@staff", &out, &cb_out, map), 0);
	EXPECT_STREQ(out, "alice,@staff");
	SLIBSzHashFree(map);
	QELOUserDBClose(users);
	QELOGroupDBClose(groups);
}

/* A store that cannot answer fails the cleaning, with the buffer as it
 * was: a name added to the account files is not in the trees while their
 * rebuild fails (a bad line beside it), and is no "no such name": that
 * store is not opened at all, and the cleaning without it drops nothing. */
TEST(UserList, FailedLookUpDropsNothing)
{
	IN_ACCOUNTS_SANDBOX();
	QELOUserDBClose(QELOUserDBOpen()); /* the trees before the change */
	QELOGroupDBClose(QELOGroupDBOpen());
	const struct {
		const char *file, *more, *list;
	} cases[] = {
	        {"/etc/passwd",
	         "carol2:x:1300:100::/home/carol2:/bin/sh\nbad:x:abc:100::/:/bin/sh\n",
	         "alice,carol2"},
	        {"/etc/group", "newgrp:x:70000:alice\nbad:x:abc:\n", "alice,@staff,@newgrp"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const std::string old = ReadFile(c.file);
		WriteFile(c.file, old + c.more);
		PQELOUSERDB users = QELOUserDBOpen();
		PQELOGROUPDB groups = QELOGroupDBOpen();
		const bool user_file = std::string(c.file) == "/etc/passwd";
		EXPECT_EQ(users == nullptr, user_file);
		EXPECT_EQ(groups == nullptr, !user_file);
		char *const before = strdup("untouched");
		char *buf = before;
		uint32_t cb = 10;
		EXPECT_EQ(QELOUserGetValidUserList2(c.list, &buf, &cb, groups, users), -1);
		EXPECT_EQ(buf, before);
		EXPECT_STREQ(buf, "untouched");
		std::free(buf);
		QELOUserDBClose(users);
		QELOGroupDBClose(groups);
		WriteFile(c.file, old);
	}
}

} // namespace

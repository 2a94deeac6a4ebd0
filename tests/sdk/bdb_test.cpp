/* The record store: records, duplicates, the cursor, bookkeeping records,
 * buffers and the tree files themselves. */
#include "qelo/bdb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <db_185.h>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

using Records = std::vector<std::pair<std::string, std::string>>;

class BDb : public testing::Test
{
protected:
	void Open(int dup = 0)
	{
		db_ = QELOBDbOpen(path_.c_str(), O_RDWR | O_CREAT, dup);
		ASSERT_NE(db_, nullptr) << std::hex << SLIBErrGet();
	}
	void TearDown() override
	{
		if (db_) {
			EXPECT_EQ(QELOBDbClose(db_), 0);
		}
		QELOBDbBufFree(key_);
		QELOBDbBufFree(data_);
	}
	void Put(const std::string &key, const std::string &data)
	{
		ASSERT_EQ(QELOBDbSet(db_, key.data(), key.size(), data.data(), data.size()), 0);
	}
	/* The value of key, or "<code>" when the look-up fails. */
	std::string Get(const std::string &key)
	{
		if (QELOBDbGet(db_, key.data(), key.size(), &data_, &cb_data_) != 0)
			return "<" + std::to_string(SLIBErrGet()) + ">";
		return {static_cast<char *>(data_), cb_data_};
	}
	/* One cursor step in mode, then steps in cont until the end. */
	Records Walk(int mode, int cont, int skip)
	{
		Records out;
		EXPECT_EQ(QELOBDbCursorSetType(db_, mode), 0);
		while (QELOBDbCursorGet(db_, skip, &key_, &cb_key_, &data_, &cb_data_) == 0) {
			out.emplace_back(std::string(static_cast<char *>(key_), cb_key_),
			                 std::string(static_cast<char *>(data_), cb_data_));
			if (db_->iCursorType == mode) {
				EXPECT_EQ(QELOBDbCursorSetType(db_, cont), 0);
			}
		}
		EXPECT_EQ(SLIBErrGet(), ERR_END_OF_DATA);
		return out;
	}

	qelo::test::TempDir dir_;
	std::string path_ = dir_.Path("tree.db");
	PQELOBDB db_ = nullptr;
	void *key_ = nullptr, *data_ = nullptr;
	uint32_t cb_key_ = 0, cb_data_ = 0;
};

TEST_F(BDb, RecordsAreStoredReplacedAndDeleted)
{
	Open();
	EXPECT_EQ(db_->iCursorType, BDB_CURSOR_NEXT);
	Put("alpha", "one");
	Put("beta", std::string("t\0o", 3));
	Put("alpha", "uno");
	EXPECT_EQ(Get("alpha"), "uno");
	EXPECT_EQ(Get("beta"), std::string("t\0o", 3));
	EXPECT_EQ(Get("gamma"), "<" + std::to_string(ERR_NOT_FOUND) + ">");
	EXPECT_EQ(QELOBDbDelete(db_, "alpha", 5), 0);
	EXPECT_EQ(QELOBDbDelete(db_, "alpha", 5), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);

	/* Records survive the close and a read-write reopen. */
	ASSERT_EQ(QELOBDbClose(db_), 0);
	db_ = QELOBDbOpen(path_.c_str(), O_RDWR, 0);
	ASSERT_NE(db_, nullptr);
	EXPECT_EQ(Get("beta"), std::string("t\0o", 3));
}

TEST_F(BDb, BadParametersAreRefused)
{
	Open();
	const char k[] = "k";
	/* Each call starts from a clear record, so a code left over from an
	 * earlier case cannot pass for its own. */
	auto code_of = [](int rc) { return rc == -1 ? SLIBErrGet() : 0; };
	struct Case {
		const char *name;
		std::function<int()> call;
	} cases[] = {
	        {"GetKeyLength0", [&] { return QELOBDbGet(db_, k, 0, &data_, &cb_data_); }},
	        {"GetNoBuffer", [&] { return QELOBDbGet(db_, k, 1, nullptr, &cb_data_); }},
	        {"SetKeyLength0", [&] { return QELOBDbSet(db_, k, 0, "v", 1); }},
	        {"SetDataLength0", [&] { return QELOBDbSet(db_, k, 1, "v", 0); }},
	        {"SetNullHandle", [&] { return QELOBDbSet(nullptr, k, 1, "v", 1); }},
	        {"DeleteNullKey", [&] { return QELOBDbDelete(db_, nullptr, 1); }},
	        {"CursorMode0", [&] { return QELOBDbCursorSetType(db_, 0); }},
	        {"CursorMode6", [&] { return QELOBDbCursorSetType(db_, 6); }},
	        {"CursorNoKeyToFind",
	         [&] {
		         QELOBDbCursorSetType(db_, BDB_CURSOR_SET);
		         return QELOBDbCursorGet(db_, 0, &key_, &cb_key_, &data_, &cb_data_);
	         }},
	        {"CloseNull", [&] { return QELOBDbClose(nullptr); }},
	        {"OpenEmptyPath", [&] { return QELOBDbOpen("", O_RDWR, 0) ? 0 : -1; }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SLIBErrSetCode(0);
		EXPECT_EQ(code_of(c.call()), ERR_BAD_PARAMETER);
	}
}

TEST_F(BDb, DuplicatesAndReservedKeys)
{
	Open(1);
	Put("1000", "alice");
	Put("1000", "bob");
	ASSERT_EQ(QELOBDbConfSyncTimeSet(db_, 111), 0);
	ASSERT_EQ(QELOBDbConfSyncTimeSet(db_, 222), 0);
	Records all = Walk(BDB_CURSOR_FIRST, BDB_CURSOR_NEXT, 0);
	ASSERT_EQ(all.size(), 3u);
	EXPECT_EQ(all[0].first, "#QELO@SYNC@TIME");
	EXPECT_EQ(all[0].second, std::string("\xde\x00\x00\x00", 4)); /* 222, little-endian */
	EXPECT_EQ(all[1], (std::pair<std::string, std::string>("1000", "alice")));
	EXPECT_EQ(all[2], (std::pair<std::string, std::string>("1000", "bob")));
	EXPECT_EQ(QELOBDbDelete(db_, "1000", 4), 0);
	EXPECT_EQ(Walk(BDB_CURSOR_FIRST, BDB_CURSOR_NEXT, 1).size(), 0u);
}

TEST_F(BDb, CursorSkipsReservedKeysBothWays)
{
	Open();
	/* '!' sorts before '#', letters after it. */
	for (const char *k : {"#A", "#B", "!x", "a", "b"})
		Put(k, std::string("v") + k);
	Put("#~", "last");

	Records fwd = Walk(BDB_CURSOR_FIRST, BDB_CURSOR_NEXT, 1);
	ASSERT_EQ(fwd.size(), 3u);
	EXPECT_EQ(fwd[0].first, "!x");
	EXPECT_EQ(fwd[2].first, "b");

	/* First keys reserved: one step lands on the first ordinary key. */
	ASSERT_EQ(QELOBDbDelete(db_, "!x", 2), 0);
	ASSERT_EQ(QELOBDbCursorSetType(db_, BDB_CURSOR_FIRST), 0);
	ASSERT_EQ(QELOBDbCursorGet(db_, 1, &key_, &cb_key_, &data_, &cb_data_), 0);
	EXPECT_EQ(std::string(static_cast<char *>(key_), cb_key_), "a");
	EXPECT_EQ(db_->iCursorType, BDB_CURSOR_NEXT);

	/* Backwards over the reserved keys at the end ('#' sorts below 'a'). */
	Put("!x", "v!x");
	ASSERT_EQ(QELOBDbDelete(db_, "a", 1), 0);
	ASSERT_EQ(QELOBDbDelete(db_, "b", 1), 0);
	ASSERT_EQ(QELOBDbCursorSetType(db_, BDB_CURSOR_LAST), 0);
	ASSERT_EQ(QELOBDbCursorGet(db_, 1, &key_, &cb_key_, &data_, &cb_data_), 0);
	EXPECT_EQ(std::string(static_cast<char *>(key_), cb_key_), "!x");
	EXPECT_EQ(db_->iCursorType, BDB_CURSOR_PREV);
	EXPECT_EQ(QELOBDbCursorGet(db_, 1, &key_, &cb_key_, &data_, &cb_data_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_END_OF_DATA);
}

TEST_F(BDb, CursorPositionsAtAKey)
{
	Open();
	for (const char *k : {"apple", "banana", "cherry", "#Z"})
		Put(k, k);
	Put("zz", "zz");
	struct Case {
		const char *find;
		int skip;
		const char *want;
	} cases[] = {
	        {"banana", 0, "banana"},
	        {"bb", 0, "cherry"},
	        {"#A", 0, "#Z"},
	        /* A reserved record found by position is stepped over, not found again. */
	        {"#A", 1, "apple"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.find);
		ASSERT_EQ(QELOCheckAndRealloc(&key_, &cb_key_, std::strlen(c.find)), 0);
		std::memcpy(key_, c.find, std::strlen(c.find));
		cb_key_ = std::strlen(c.find);
		ASSERT_EQ(QELOBDbCursorSetType(db_, BDB_CURSOR_SET), 0);
		ASSERT_EQ(QELOBDbCursorGet(db_, c.skip, &key_, &cb_key_, &data_, &cb_data_), 0);
		EXPECT_EQ(std::string(static_cast<char *>(key_), cb_key_), c.want);
	}
}

TEST_F(BDb, BuffersGrowOnlyWhenAnItemIsLonger)
{
	Open();
	Put("short", std::string(10, 's'));
	Put("long", std::string(50, 'l'));
	data_ = std::malloc(100);
	cb_data_ = 100;
	EXPECT_EQ(Get("short"), std::string(10, 's'));
	EXPECT_EQ(cb_data_, 10u);
	/* The count now says 10: the 50-byte value makes the block grow. */
	EXPECT_EQ(Get("long"), std::string(50, 'l'));
	EXPECT_EQ(cb_data_, 50u);
}

/* Another program's tree may hold an empty value: a walk goes past it and
 * the same buffer serves the look-ups after it. */
TEST_F(BDb, EmptyValueWrittenElsewhereDoesNotEndAWalk)
{
	DB *raw = dbopen(path_.c_str(), O_RDWR | O_CREAT, 0600, DB_BTREE, nullptr);
	ASSERT_NE(raw, nullptr);
	for (auto [k, v] : {std::pair{"a", "1"}, {"b", ""}, {"c", "a longer value"}}) {
		DBT key{const_cast<char *>(k), std::strlen(k)};
		DBT data{const_cast<char *>(v), std::strlen(v)};
		ASSERT_EQ(raw->put(raw, &key, &data, 0), 0);
	}
	ASSERT_EQ(raw->close(raw), 0);
	Open();
	EXPECT_EQ(Walk(BDB_CURSOR_FIRST, BDB_CURSOR_NEXT, 1),
	          (Records{{"a", "1"}, {"b", ""}, {"c", "a longer value"}}));
	EXPECT_EQ(Get("b"), "");
	EXPECT_EQ(cb_data_, 0u);
	EXPECT_EQ(Get("c"), "a longer value");
}

TEST(CheckAndRealloc, Cases)
{
	void *p = nullptr;
	uint32_t cap = 0;
	ASSERT_EQ(QELOCheckAndRealloc(&p, &cap, 8), 0);
	EXPECT_EQ(cap, 8u);
	EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0", 8), 0);
	void *first = p;
	EXPECT_EQ(QELOCheckAndRealloc(&p, &cap, 4), 0);
	EXPECT_EQ(p, first);
	EXPECT_EQ(cap, 8u);
	ASSERT_EQ(QELOCheckAndRealloc(&p, &cap, 4096), 0);
	EXPECT_EQ(cap, 4096u);

	uint32_t zero = 0;
	void *kept = p;
	EXPECT_EQ(QELOCheckAndRealloc(&p, &zero, 16), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(p, kept);
	EXPECT_EQ(QELOCheckAndRealloc(&p, &cap, 0), -1);
	EXPECT_EQ(QELOCheckAndRealloc(&p, nullptr, 16), -1);
	EXPECT_EQ(p, kept);
	QELOBDbBufFree(p);
	QELOBDbBufFree(nullptr);
}

TEST_F(BDb, BookkeepingRecords)
{
	Open();
	EXPECT_EQ(QELOBDbDeprecatedGet(db_), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_, 5), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);

	ASSERT_EQ(QELOBDbDeprecatedSet(db_, 1), 0);
	EXPECT_EQ(QELOBDbDeprecatedGet(db_), 1);
	/* Stored with its zero byte: 17 bytes of key. */
	EXPECT_EQ(Get(std::string("#QELO@DEPRECATED\0", 17)), std::string("\1\0\0\0", 4));

	/* Time stamps keep their low 32 bits and compare as such. */
	time_t t = static_cast<time_t>(0x1234567890LL);
	ASSERT_EQ(QELOBDbConfSyncTimeSet(db_, t), 0);
	EXPECT_EQ(Get("#QELO@SYNC@TIME"), "\x90\x78\x56\x34");
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_, t), 0);
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_, 0x34567890), 0);
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_, t + 1), 1);
	void *block = nullptr;
	ASSERT_EQ(QELOBDbConfSyncTimeGet(db_, &block), 0);
	int32_t got;
	std::memcpy(&got, block, 4);
	EXPECT_EQ(got, 0x34567890);
	EXPECT_EQ(QELOBDbConfSyncTimeGet(db_, &block), -1); /* must come in NULL */
	QELOBDbBufFree(block);

	/* A value that is not 4 bytes long is refused, never read past. */
	Put("#QELO@SYNC@TIME", "ab");
	EXPECT_EQ(QELOBDbIsNeedToRebuild(db_, t), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
}

TEST_F(BDb, DomainExpiry)
{
	Open();
	EXPECT_EQ(QELOBDbDomainIsNeedToRebuild(nullptr), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELOBDbDomainIsNeedToRebuild(db_), 1); /* never stamped */
	ASSERT_EQ(QELOBDbDomainExpireTimeSet(db_), 0);
	EXPECT_EQ(QELOBDbDomainIsNeedToRebuild(db_), 0);

	auto stamp = [&](int64_t age) {
		unsigned char v[4];
		uint32_t when = static_cast<uint32_t>(time(nullptr) - age);
		for (int i = 0; i < 4; i++)
			v[i] = static_cast<unsigned char>(when >> (8 * i));
		Put("#QELO@EXPIRE@TIME", std::string(reinterpret_cast<char *>(v), 4));
	};
	stamp(301);
	EXPECT_EQ(QELOBDbDomainIsNeedToRebuild(db_), 1);
	stamp(-60); /* in the future */
	EXPECT_EQ(QELOBDbDomainIsNeedToRebuild(db_), 1);
	/* Exactly 300 seconds is not yet due; retried should the clock tick
	 * between the stamp and the check. */
	for (int tries = 0; tries < 3; tries++) {
		time_t before = time(nullptr);
		stamp(300);
		int due = QELOBDbDomainIsNeedToRebuild(db_);
		if (time(nullptr) == before) {
			EXPECT_EQ(due, 0);
			break;
		}
	}
	void *block = nullptr;
	ASSERT_EQ(QELOBDbDomainExpireTimeGet(db_, &block), 0);
	QELOBDbBufFree(block);
}

TEST_F(BDb, OutsideDumpReadsTheFile)
{
	Open(1);
	Put("1000", "alice");
	Put("1000", "bob");
	ASSERT_EQ(QELOBDbDeprecatedSet(db_, 0), 0);
	ASSERT_EQ(QELOBDbClose(db_), 0);
	db_ = nullptr;

	std::string cmd = "db5.3_dump -p '" + path_ + "' 2>&1";
	FILE *p = popen(cmd.c_str(), "r");
	ASSERT_NE(p, nullptr);
	std::string out;
	char buf[256];
	while (std::fgets(buf, sizeof buf, p))
		out += buf;
	ASSERT_EQ(pclose(p), 0) << out;
	EXPECT_NE(out.find("type=btree\n"), std::string::npos) << out;
	EXPECT_NE(out.find("duplicates=1\n"), std::string::npos) << out;
	EXPECT_NE(out.find(" #QELO@DEPRECATED\\00\n \\00\\00\\00\\00\n"), std::string::npos) << out;
	EXPECT_NE(out.find(" 1000\n alice\n 1000\n bob\n"), std::string::npos) << out;
}

TEST_F(BDb, FileModes)
{
	Open();
	struct stat st;
	ASSERT_EQ(stat(path_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);

	/* A hash tree is private; opening it so tightens an older, looser file. */
	std::string priv = dir_.Path("hash.db");
	PQELOBDB h = QELOBDbOpenMode(priv.c_str(), O_RDWR | O_CREAT, 0, 0600);
	ASSERT_NE(h, nullptr);
	ASSERT_EQ(QELOBDbClose(h), 0);
	ASSERT_EQ(stat(priv.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	ASSERT_EQ(chmod(priv.c_str(), 0644), 0);
	h = QELOBDbOpenMode(priv.c_str(), O_RDWR, 0, 0600);
	ASSERT_NE(h, nullptr);
	ASSERT_EQ(QELOBDbClose(h), 0);
	ASSERT_EQ(stat(priv.c_str(), &st), 0);
	if (geteuid() == 0) {
		EXPECT_EQ(st.st_mode & 07777, 0600u);
	}
	/* Opened with the default mode, by a reader, it stays private. */
	h = QELOBDbOpen(priv.c_str(), O_RDONLY, 0);
	ASSERT_NE(h, nullptr);
	ASSERT_EQ(QELOBDbClose(h), 0);
	ASSERT_EQ(stat(priv.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);

	/* A tree made by root has its mode whatever the umask. */
	if (geteuid() == 0) {
		std::string shared = dir_.Path("shared.db");
		mode_t old_mask = umask(077);
		h = QELOBDbOpen(shared.c_str(), O_RDWR | O_CREAT, 0);
		umask(old_mask);
		ASSERT_NE(h, nullptr);
		ASSERT_EQ(QELOBDbClose(h), 0);
		ASSERT_EQ(stat(shared.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
	}
}

/* Files that a cache must not trust: each is refused by a plain open and
 * replaced by an open with O_CREAT, leaving what it pointed at alone. */
TEST_F(BDb, UntrustedFilesAreRebuilt)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to plant a file of another owner";
	std::string target = dir_.Path("target");
	qelo::test::WriteFile(target, "precious");
	struct Case {
		const char *name;
		void (*plant)(const std::string &path, const std::string &target);
		int code;
	} cases[] = {
	        {"Symlink",
	         [](const std::string &p, const std::string &t) {
		         ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0);
	         },
	         ERR_PERMISSION_DENIED},
	        {"OtherOwner",
	         [](const std::string &p, const std::string &) {
		         qelo::test::WriteFile(p, "");
		         ASSERT_EQ(chown(p.c_str(), 4321, 4321), 0);
	         },
	         ERR_PERMISSION_DENIED},
	        {"WorldWritable",
	         [](const std::string &p, const std::string &) {
		         qelo::test::WriteFile(p, "");
		         ASSERT_EQ(chmod(p.c_str(), 0666), 0);
	         },
	         ERR_PERMISSION_DENIED},
	        {"HardLink",
	         [](const std::string &p, const std::string &t) {
		         ASSERT_EQ(link(t.c_str(), p.c_str()), 0);
	         },
	         ERR_PERMISSION_DENIED},
	        /* A file cut short by a crash is no btree. */
	        {"NotABtree",
	         [](const std::string &p, const std::string &) {
		         qelo::test::WriteFile(p, std::string(100, 'x'));
	         },
	         ERR_INVALID_ARGUMENT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir_.Path(std::string(c.name) + ".db");
		c.plant(path, target);
		EXPECT_EQ(QELOBDbOpen(path.c_str(), O_RDWR, 0), nullptr);
		EXPECT_EQ(SLIBErrGet(), c.code);
		PQELOBDB h = QELOBDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
		ASSERT_NE(h, nullptr);
		EXPECT_EQ(QELOBDbSet(h, "k", 1, "v", 1), 0);
		EXPECT_EQ(QELOBDbClose(h), 0);
		struct stat st;
		ASSERT_EQ(lstat(path.c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
		EXPECT_EQ(qelo::test::ReadFile(target), "precious");
	}
	EXPECT_EQ(QELOBDbOpen(dir_.Path("missing.db").c_str(), O_RDWR, 0), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_FILE);
}

TEST_F(BDb, FailedCloseIsAFailure)
{
	/* The close writes the tree out; a file size limit makes that fail. */
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		PQELOBDB h = QELOBDbOpen(path_.c_str(), O_RDWR | O_CREAT, 0);
		if (!h)
			_exit(2);
		struct stat st;
		stat(path_.c_str(), &st);
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit lim = {static_cast<rlim_t>(st.st_size),
		                     static_cast<rlim_t>(st.st_size)};
		setrlimit(RLIMIT_FSIZE, &lim);
		std::string v(200, 'v');
		for (int i = 0; i < 200; i++) {
			std::string k = "key" + std::to_string(i);
			if (QELOBDbSet(h, k.data(), k.size(), v.data(), v.size()) != 0)
				_exit(3);
		}
		int rc = QELOBDbClose(h);
		_exit(rc == -1 && SLIBErrGet() != 0 ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace

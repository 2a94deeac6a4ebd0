/* Key=value files: the writers and their rewrite discipline. */
#include "slib/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/file_size_limit.h"
#include "support/kill_point.h"
#include "support/process.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;

class KvWrite : public testing::Test
{
protected:
	void SetUp() override { path_ = dir_.Path("conf"); }
	const char *Put(const std::string &content)
	{
		qelo::test::WriteFile(path_, content);
		return path_.c_str();
	}
	std::string Content() const { return ReadFile(path_); }
	/* Names in the directory: a writer leaves only its file behind. */
	std::vector<std::string> Names() const { return qelo::test::NamesIn(dir_.path()); }
	PSLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs)
	{
		PSLIBSZHASH h = SLIBSzHashAlloc(0);
		for (const auto &[k, v] : pairs)
			EXPECT_GE(SLIBSzHashSetValue(&h, k, v), 0);
		hashes_.push_back(h);
		return h;
	}
	void TearDown() override
	{
		for (auto h : hashes_)
			SLIBSzHashFree(h);
	}

	qelo::test::TempDir dir_;
	std::string path_;
	std::vector<PSLIBSZHASH> hashes_;
};

constexpr const char *kMissing = nullptr;

struct LineCase {
	const char *name, *before, *key, *line;
	int flags, want;
	const char *after;
};
constexpr LineCase kAddLine[] = {
        {"MissingFileCreated", kMissing, "k", "new", 0, 1, "new\n"},
        {"Prepend", "a\nb\n", nullptr, "new", 0, 1, "new\na\nb\n"},
        {"AppendInPlace", "a\nb\n", nullptr, "new", OP_FIND_PREFIX, 1, "a\nb\nnew\n"},
        {"AppendNeverGlues", "a=1", nullptr, "b=2", OP_FIND_PREFIX, 1, "a=1\nb=2\n"},
        {"AppendToEmpty", "", nullptr, "x", OP_FIND_PREFIX, 1, "x\n"},
        {"AppendCreates", kMissing, nullptr, "x", OP_FIND_PREFIX, 1, "x\n"},
        {"BeforeMatch", "a\nk1\nk2\n", "k", "new", 0, 1, "a\nnew\nk1\nk2\n"},
        {"BeforeLastMatch", "a\nk1\nk2\n", "k", "new", OP_FIND_LAST, 1, "a\nk1\nnew\nk2\n"},
        {"AfterMatch", "k1\nk2\n", "k", "new", OP_FIND_PREFIX, 1, "k1\nnew\nk2\n"},
        {"AfterLastLine", "a\nk1", "k", "new", OP_FIND_PREFIX, 1, "a\nk1\nnew\n"},
        {"NoMatch", "a\nb\n", "k", "new", 0, 0, "a\nb\n"},
        {"CommentNeverMatches", "#k\n", "k", "new", 0, 0, "#k\n"},
};
constexpr LineCase kSetLine[] = {
        {"MissingFileCreatedEmpty", kMissing, "k", nullptr, 0, 1, ""},
        {"MissingFileCreatedWithLine", kMissing, "k", "new", 0, 1, "new\n"},
        {"DeleteFirst", "k1\nk2\n", "k", nullptr, 0, 1, "k2\n"},
        {"DeleteLast", "k1\nk2\nx\n", "k", nullptr, OP_FIND_LAST, 1, "k1\nx\n"},
        {"ReplaceUnterminated", "a\nk1", "k", "new", 0, 1, "a\nnew\n"},
        {"ReplaceHead", "xk\nkx\n", "k", "new", OP_MATCH_HEAD, 1, "xk\nnew\n"},
        {"NoMatch", "a\n", "k", "new", 0, 0, "a\n"},
};

TEST_F(KvWrite, AddLineAndSetLine)
{
	for (bool add : {true, false}) {
		for (const auto &c : add ? std::span<const LineCase>(kAddLine)
		                         : std::span<const LineCase>(kSetLine)) {
			SCOPED_TRACE(std::string(add ? "AddLine " : "SetLine ") + c.name);
			unlink(path_.c_str());
			if (c.before)
				Put(c.before);
			SLIBErrSetCode(0);
			int rc = add ? SLIBFileAddLine(path_.c_str(), c.key, c.line, c.flags)
			             : SLIBFileSetLine(path_.c_str(), c.key, c.line, c.flags);
			EXPECT_EQ(rc, c.want);
			if (c.want == 0) {
				EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
			}
			EXPECT_EQ(Content(), c.after);
			EXPECT_EQ(Names().size(), 1u);
		}
	}
}

TEST_F(KvWrite, RemoveKeyAndReplaceSubStr)
{
	Put("k=1\n#k=1\n k = 2\nkk=3\nk\n");
	EXPECT_EQ(SLIBFileRemoveKey(path_.c_str(), "k"), 3);
	EXPECT_EQ(Content(), "#k=1\nkk=3\n");
	EXPECT_EQ(SLIBFileRemoveKey(path_.c_str(), "k"), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);

	/* An inserted text is never searched again. */
	Put("aaa\nbab\n");
	EXPECT_EQ(SLIBFileReplaceSubStr(path_.c_str(), "a", "aa"), 4);
	EXPECT_EQ(Content(), "aaaaaa\nbaab\n");
	EXPECT_EQ(SLIBFileReplaceSubStr(path_.c_str(), "zz", "y"), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	EXPECT_EQ(SLIBFileReplaceSubStr(path_.c_str(), "", "y"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(Names().size(), 1u);

	unlink(path_.c_str());
	EXPECT_EQ(SLIBFileRemoveKey(path_.c_str(), "k"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_EQ(SLIBFileReplaceSubStr(path_.c_str(), "a", "b"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_TRUE(Names().empty());
}

struct SetCase {
	const char *name, *before, *key, *value, *format, *after;
};
constexpr SetCase kSetKeyValue[] = {
        {"ReplaceFirstDropOthers", "a=1\nb=3\na=2\n", "a", "9", nullptr, "a=9\nb=3\n"},
        {"KeySpacingKept", " a\t= 1\n", "a", "9", nullptr, " a\t=9\n"},
        {"Appended", "b=3\n", "a", "9", nullptr, "b=3\na=9\n"},
        {"AppendNeverGlues", "b=3", "a", "9", nullptr, "b=3\na=9\n"},
        {"CommentKept", "#a=1\n", "a", "9", nullptr, "#a=1\na=9\n"},
        {"Created", kMissing, "a", "9", nullptr, "a=9\n"},
        {"QuotedFormat", "a=1\n", "a", "x y", "%s=\"%s\"\n", "a=\"x y\"\n"},
        {"PercentInFormat", "", "a", "9", "%s=%s%%\n", "a=9%\n"},
        {"ValueIsData", "", "a", "%s%n", nullptr, "a=%s%n\n"},
};

TEST_F(KvWrite, SetKeyValue)
{
	for (const auto &c : kSetKeyValue) {
		SCOPED_TRACE(c.name);
		unlink(path_.c_str());
		if (c.before)
			Put(c.before);
		EXPECT_EQ(SLIBFileSetKeyValue(path_.c_str(), c.key, c.value, c.format), 1);
		EXPECT_EQ(Content(), c.after);
		EXPECT_EQ(Names().size(), 1u);
	}
}

/* Files of several read blocks, with the key's lines among lines that only
 * hold its text: the key's first line is replaced and its others dropped,
 * wherever they stand (at the start, across a block's end, at the end),
 * and every other byte is kept. */
TEST_F(KvWrite, LargeFilesChangeOnlyTheKeysLines)
{
	for (const std::string key :
	     {"opt_name7", "ab", "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqz"}) {
		SCOPED_TRACE(key);
		/* Lines that hold the key's text but are not its lines. */
		const std::vector<std::string> others = {"#" + key + "=1\n",
		                                         "x" + key + "=1\n",
		                                         key + "x=1\n",
		                                         "a=" + key + "\n",
		                                         key.substr(1) + "=1\n",
		                                         "filler=" + key.substr(0, key.size() - 1) +
		                                                 "\n",
		                                         std::string("n\0", 2) + key + "=1\n"};
		/* One of them longer than a read block. */
		const std::string longer = "long=" + std::string(1536 * 1024, 'v') + key + "\n";
		/* Its own lines, all dropped but the first. */
		const std::vector<std::string> own = {" " + key + " = 2\n", "=" + key + "=3\n",
		                                      key + "\n", key + std::string("\0=x\n", 4)};
		std::string before = key + "=old\n", after = key + "=new\n", removed;
		unsigned seed = 1;
		for (int i = 0; before.size() < 3 * 1024 * 1024; i++) {
			seed = seed * 1103515245 + 12345;
			unsigned pick = (seed >> 16) % 1000;
			std::string line = "key" + std::to_string(i) + "=value\n";
			/* One of the key's lines ends just past the first block. */
			if (before.size() < 1024 * 1024 &&
			    before.size() + line.size() >= 1024 * 1024 - 2)
				line = own[0];
			else if (i == 80000)
				line = longer;
			else if (pick < others.size())
				line = others[pick];
			else if (pick >= 100 && pick < 100 + own.size())
				line = own[pick - 100];
			before += line;
			if (std::find(own.begin(), own.end(), line) == own.end()) {
				after += line;
				removed += line;
			}
		}
		before += key + "=last";
		Put(before);
		ASSERT_EQ(SLIBFileSetKeyValue(path_.c_str(), key.c_str(), "new", nullptr), 1);
		EXPECT_TRUE(Content() == after);
		Put(before);
		EXPECT_GT(SLIBFileRemoveKey(path_.c_str(), key.c_str()), 10);
		EXPECT_TRUE(Content() == removed);
		/* Setting many keys touches only each key's first line. */
		Put(before);
		EXPECT_EQ(SLIBFileSetKeys(path_.c_str(), Hash({{key.c_str(), "new"}}), nullptr,
		                          nullptr),
		          1);
		EXPECT_TRUE(Content() == key + "=new\n" + before.substr(key.size() + 5));
		/* A line found by its number is the one replaced. */
		Put(before);
		EXPECT_EQ(SLIBFileSetLine(path_.c_str(), key.c_str(), "end", OP_FIND_LAST), 1);
		EXPECT_TRUE(Content() ==
		            before.substr(0, before.size() - key.size() - 5) + "end\n");
		EXPECT_EQ(Names().size(), 1u);
	}
}

TEST_F(KvWrite, SetKeysChangesFirstLinesAndTheHashes)
{
	Put("a=1\nb=2\na=3\n#c=0\n");
	PSLIBSZHASH set = Hash({{"a", "9"}, {"c", "7"}});
	PSLIBSZHASH del = Hash({{"b", ""}});
	EXPECT_EQ(SLIBFileSetKeys(path_.c_str(), set, del, nullptr), 3);
	EXPECT_EQ(Content(), "a=9\na=3\n#c=0\nc=7\n");
	EXPECT_EQ(set->nKey, 1);
	EXPECT_STREQ(SzSLIBSzHashGetValue(set, "c"), "7");
	EXPECT_EQ(del->nKey, 0);

	/* Untouched lines are copied byte for byte, an unterminated last one
	 * included, unless a key is appended after it. */
	Put("a=1\nb=2");
	EXPECT_EQ(SLIBFileSetKeys(path_.c_str(), Hash({{"a", "5"}}), nullptr, nullptr), 1);
	EXPECT_EQ(Content(), "a=5\nb=2");
	/* An empty key is never appended. */
	EXPECT_EQ(SLIBFileSetKeys(path_.c_str(), Hash({{"c", "6"}, {"", "e"}}), nullptr, nullptr),
	          1);
	EXPECT_EQ(Content(), "a=5\nb=2\nc=6\n");
}

/* A new settings file (one that holds the mail password among them) is
 * 0644 whatever the caller's umask. */
TEST_F(KvWrite, NewFilesAre0644WhateverTheUmask)
{
	for (mode_t mask : {0000, 0022, 0077}) {
		SCOPED_TRACE(mask);
		const std::string other = dir_.Path("other");
		(void) unlink(path_.c_str());
		(void) unlink(other.c_str());
		mode_t old = umask(mask);
		PSLIBSZHASH set = Hash({{"k", "v"}});
		EXPECT_EQ(SLIBFileSetKeys(path_.c_str(), set, nullptr, "%s=\"%s\"\n"), 1);
		EXPECT_EQ(SLIBFileSetKeyValue(other.c_str(), "k", "v", nullptr), 1);
		umask(old);
		EXPECT_EQ(Content(), "k=\"v\"\n");
		for (const std::string &path : {path_, other}) {
			struct stat st;
			ASSERT_EQ(stat(path.c_str(), &st), 0);
			EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
		}
	}
}

TEST_F(KvWrite, RewriteKeepsOwnerAndModeAndReplacesTheInode)
{
	Put("a=1\n");
	ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
	bool root = geteuid() == 0;
	if (root) {
		ASSERT_EQ(chown(path_.c_str(), 1234, 5678), 0);
	}
	struct stat before, after;
	ASSERT_EQ(stat(path_.c_str(), &before), 0);
	EXPECT_EQ(SLIBFileSetKeyValue(path_.c_str(), "a", "2", nullptr), 1);
	ASSERT_EQ(stat(path_.c_str(), &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_mode & 07777, 0600u);
	EXPECT_EQ(after.st_uid, before.st_uid);
	EXPECT_EQ(after.st_gid, before.st_gid);
	EXPECT_EQ(Content(), "a=2\n");
	EXPECT_EQ(Names().size(), 1u);
}

TEST_F(KvWrite, RefusesLineInjectionBeforeWriting)
{
	Put("a=1\n[s]\nk=v\n");
	PSLIBSZHASH evil_value = Hash({{"k", "v\nroot=1"}});
	PSLIBSZHASH evil_key = Hash({{"k\nroot", "1"}});
	PSLIBSZHASH quote = Hash({{"k", "v\" x=\"y"}});
	PSLIBSZHASH good = Hash({{"k", "v"}});
	PSLIBSZHASH section_key = Hash({{"[t]", "1"}});
	const char *q = "%s=\"%s\"\n";
	const char *p = path_.c_str();
	struct Refusal {
		const char *name;
		int rc;
	} refusals[] = {
	        {"ValueLineFeed", SLIBFileSetKeyValue(p, "a", "1\nroot=1", nullptr)},
	        {"KeyLineFeed", SLIBFileSetKeyValue(p, "a\nb", "1", nullptr)},
	        {"QuoteInQuotedValue", SLIBFileSetKeyValue(p, "a", "x\"y", q)},
	        {"FormatWithoutNewline", SLIBFileSetKeyValue(p, "a", "1", "%s=%s")},
	        {"FormatOtherConversion", SLIBFileSetKeyValue(p, "a", "1", "%s=%d\n")},
	        {"FormatThirdConversion", SLIBFileSetKeyValue(p, "a", "1", "%s=%s%s\n")},
	        {"FormatWithoutEquals", SLIBFileSetKeyValue(p, "a", "1", "%s:%s\n")},
	        {"SetKeysValue", SLIBFileSetKeys(p, evil_value, nullptr, nullptr)},
	        {"SetKeysKey", SLIBFileSetKeys(p, evil_key, nullptr, nullptr)},
	        {"SetKeysQuote", SLIBFileSetKeys(p, quote, nullptr, q)},
	        {"AddLine", SLIBFileAddLine(p, nullptr, "x\ny", OP_FIND_PREFIX)},
	        {"SetLine", SLIBFileSetLine(p, "a", "x\ny", 0)},
	        {"AddSectionName", ErrSLIBFileAddSection(p, "t]\n[u", good, nullptr)},
	        {"AddSectionValue", ErrSLIBFileAddSection(p, "t", evil_value, nullptr)},
	        {"SetSectionValue", ErrSLIBFileSetSection(p, "s", nullptr, evil_value, nullptr)},
	        {"SetSectionName", ErrSLIBFileSetSection(p, "s", "t\nx=1", good, nullptr)},
	        /* Keys that no reader reads back as written. */
	        {"KeyWithEquals", SLIBFileSetKeyValue(p, "b=c", "9", nullptr)},
	        {"KeyComment", SLIBFileSetKeyValue(p, "#x", "9", nullptr)},
	        {"KeySection", SLIBFileSetKeyValue(p, "[s]", "9", nullptr)},
	        {"KeyEmpty", SLIBFileSetKeyValue(p, "", "9", nullptr)},
	        {"KeyCarriageReturn", SLIBFileSetKeyValue(p, "a\rb", "9", q)},
	        {"KeySpaced", SLIBFileSetKeyValue(p, " a", "9", nullptr)},
	        {"KeyQuoted", SLIBFileSetKeyValue(p, "\"a\"", "9", nullptr)},
	        {"SetKeysSectionKey", SLIBFileSetKeys(p, section_key, nullptr, nullptr)},
	        {"AddSectionKey", ErrSLIBFileAddSection(p, "t", section_key, nullptr)},
	        {"SetSectionKey", ErrSLIBFileSetSection(p, "s", nullptr, section_key, nullptr)},
	};
	for (const auto &r : refusals) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(r.rc, -1);
	}
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(Content(), "a=1\n[s]\nk=v\n");
	EXPECT_EQ(Names().size(), 1u);
}

TEST_F(KvWrite, ExistingFileThatCannotBeReadIsNeverReplaced)
{
	/* Writable but not readable: opening fails with EACCES, not ENOENT.
	 * Root reads anything, so the writer runs as nobody in a child. */
	Put("secret=1\n");
	ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
	ASSERT_EQ(chmod(path_.c_str(), 0222), 0);
	if (geteuid() == 0) {
		ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
	}
	EXPECT_TRUE(qelo::test::InChild([&] {
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			return false;
		PSLIBSZHASH set = SLIBSzHashAlloc(0);
		SLIBSzHashSetValue(&set, "k", "v");
		return SLIBFileSetKeyValue(path_.c_str(), "k", "v", nullptr) == -1 &&
		       SLIBErrGet() == ERR_OPEN_FAILED &&
		       SLIBFileSetKeys(path_.c_str(), set, nullptr, nullptr) == -1 &&
		       SLIBFileAddLine(path_.c_str(), nullptr, "k=v", 0) == -1 &&
		       SLIBFileSetLine(path_.c_str(), "k", "k=v", 0) == -1;
	}));
	ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
	EXPECT_EQ(Content(), "secret=1\n");
	EXPECT_EQ(Names().size(), 1u);

	/* Nor is a directory or a FIFO at the path (which must not hang). */
	std::string d = dir_.Path("d");
	std::string fifo = dir_.Path("fifo");
	ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	for (const std::string &path : {d, fifo}) {
		SCOPED_TRACE(path);
		EXPECT_EQ(SLIBFileSetKeyValue(path.c_str(), "k", "v", nullptr), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		EXPECT_EQ(SLIBFileRemoveKey(path.c_str(), "k"), -1);
	}
	/* The readers that writers call first refuse a FIFO without waiting
	 * for a peer that never comes (the child is stopped after 10 s). */
	EXPECT_TRUE(qelo::test::InChild([&] {
		alarm(10);
		char buf[64];
		const char *f = fifo.c_str();
		PSLIBSZHASH keys = SLIBSzHashAlloc(0);
		return SLIBFileGetKeyValue(f, "k", buf, sizeof buf, 0) == -1 &&
		       SLIBErrGet() == ERR_READ_FAILED &&
		       SLIBFileGetLine(f, "k", buf, sizeof buf, 0) == -1 &&
		       SLIBFileGetKeys(f, nullptr, &keys, "=") == -1 &&
		       SLIBFileAddLine(f, nullptr, "k=v", 0) == -1;
	}));
	struct stat st;
	ASSERT_EQ(stat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

/* A read error half way is no end of file: a writer that took it for one
 * would put a truncated copy in place. */
TEST_F(KvWrite, ReadErrorFailsEveryRewrite)
{
	const char *p = Put("a=1\n[s]\nk=v\n");
	PSLIBSZHASH set = Hash({{"k", "v"}});
	struct Case {
		const char *name;
		std::function<int()> run;
		int code;
	} cases[] = {
	        {"AddLine", [&] { return SLIBFileAddLine(p, nullptr, "x", 0); }, ERR_READ_FAILED},
	        {"AddLineKey", [&] { return SLIBFileAddLine(p, "k", "x", 0); }, ERR_READ_FAILED},
	        {"SetLine", [&] { return SLIBFileSetLine(p, "k", "x", 0); }, ERR_READ_FAILED},
	        {"SetKeyValue", [&] { return SLIBFileSetKeyValue(p, "k", "v", nullptr); },
	         ERR_READ_FAILED},
	        {"ReplaceSubStr", [&] { return SLIBFileReplaceSubStr(p, "a", "b"); },
	         ERR_READ_FAILED},
	        {"ModifySection",
	         [&] { return SLIBFileModifySection(p, "s", nullptr, nullptr, 0, nullptr); },
	         ERR_READ_FAILED},
	        /* These two have always called it a failed write. */
	        {"RemoveKey", [&] { return SLIBFileRemoveKey(p, "k"); }, ERR_WRITE_FAILED},
	        {"SetKeys", [&] { return SLIBFileSetKeys(p, set, nullptr, nullptr); },
	         ERR_WRITE_FAILED},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(qelo::test::WithFailingSyscall(
		        __NR_read, EIO, [&] { return c.run() == -1 && SLIBErrGet() == c.code; }));
		EXPECT_EQ(Content(), "a=1\n[s]\nk=v\n");
		EXPECT_EQ(Names().size(), 1u);
	}
}

/* The rewrite reads the file again from its start after looking for the
 * line: a seek that fails must not let it copy from where the look ended. */
TEST_F(KvWrite, FailedSeekFailsTheRewrite)
{
	const char *p = Put("a=1\nk=v\nb=2\n");
	for (bool add : {true, false}) {
		SCOPED_TRACE(add);
		EXPECT_TRUE(qelo::test::WithFailingSyscall(__NR_lseek, EIO, [&] {
			int rc = add ? SLIBFileAddLine(p, "k", "x=1", 0)
			             : SLIBFileSetLine(p, "k", "x=1", 0);
			return rc == -1 && SLIBErrGet() == ERR_READ_FAILED;
		}));
		EXPECT_EQ(Content(), "a=1\nk=v\nb=2\n");
		EXPECT_EQ(Names().size(), 1u);
	}
}

TEST_F(KvWrite, LinksAreNeverFollowed)
{
	/* A dangling link: creating must not follow it. */
	std::string target = dir_.Path("target");
	ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
	EXPECT_EQ(SLIBFileSetKeyValue(path_.c_str(), "k", "v", nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_NE(access(target.c_str(), F_OK), 0);
	EXPECT_EQ(Names().size(), 1u);

	/* A link to a file: the rewrite would turn the link into a copy. */
	qelo::test::WriteFile(target, "a=1\n");
	PSLIBSZHASH set = Hash({{"a", "9"}});
	const char *p = path_.c_str();
	for (int rc :
	     {SLIBFileSetKeyValue(p, "a", "9", nullptr), SLIBFileSetKeys(p, set, nullptr, nullptr),
	      SLIBFileSetLine(p, "a", "a=9", 0), SLIBFileRemoveKey(p, "a")}) {
		EXPECT_EQ(rc, -1);
	}
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	struct stat st;
	ASSERT_EQ(lstat(p, &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(ReadFile(target), "a=1\n");
	EXPECT_EQ(Names().size(), 2u);
}

/* An append writes in place: a link at the name, symbolic or hard, would
 * have its text written into another file. */
TEST_F(KvWrite, AppendsRefuseALinkAtTheName)
{
	const std::string victim = dir_.Path("victim");
	PSLIBSZHASH section = Hash({{"k", "v"}});
	struct {
		const char *name;
		int (*link)(const char *, const char *);
	} links[] = {{"symbolic", symlink}, {"hard", link}};
	for (const auto &l : links) {
		SCOPED_TRACE(l.name);
		qelo::test::WriteFile(victim, "a=1\n");
		ASSERT_EQ(l.link(victim.c_str(), path_.c_str()), 0);
		const char *p = path_.c_str();
		for (int rc : {SLIBFileAddLine(p, nullptr, "b=2", OP_FIND_PREFIX),
		               ErrSLIBFileAddSection(p, "s", section, nullptr)}) {
			EXPECT_EQ(rc, -1);
			EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		}
		EXPECT_EQ(ReadFile(victim), "a=1\n");
		ASSERT_EQ(unlink(p), 0);
	}
}

/* An append that fails after its write, at the sync or the close, cuts the
 * file back: the text is there whole or not at all. */
TEST_F(KvWrite, FailedAppendLeavesTheOldLength)
{
	const std::string old_content = "a=1\n[s]\nk=v";
	std::string long_value(6000, 'v');
	struct Writer {
		const char *name;
		std::function<int()> run;
	} writers[] = {
	        {"AddLine",
	         [&] {
		         return SLIBFileAddLine(path_.c_str(), nullptr, long_value.c_str(),
		                                OP_FIND_PREFIX);
	         }},
	        {"AddSection",
	         [&] {
		         PSLIBSZHASH h = SLIBSzHashAlloc(0);
		         SLIBSzHashSetValue(&h, "x", long_value.c_str());
		         SLIBSzHashSetValue(&h, "y", long_value.c_str());
		         int rc = ErrSLIBFileAddSection(path_.c_str(), "t", h, nullptr);
		         SLIBSzHashFree(h);
		         return rc;
	         }},
	        {"ErrorLog",
	         [&] { return SLIBErrorLogSet(path_.c_str(), long_value.c_str()) == 0 ? 1 : -1; }},
	};
	for (const auto &w : writers) {
		for (long call : {long(__NR_fsync), long(__NR_close)}) {
			SCOPED_TRACE(std::string(w.name) +
			             (call == __NR_close ? " close" : " fsync"));
			Put(old_content);
			EXPECT_TRUE(qelo::test::WithFailingSyscall(call, EIO, [&] {
				return w.run() == -1 && SLIBErrGet() == ERR_WRITE_FAILED;
			}));
			EXPECT_EQ(Content(), old_content);
		}
		Put(old_content);
		EXPECT_EQ(w.run(), 1);
		EXPECT_GT(Content().size(), old_content.size() + long_value.size());
	}
}

/* The appenders of this module, named for a child run: a text of more
 * than one stdio buffer, the size that used to go out in several writes. */
int RunAppender(const std::string &name, const char *path)
{
	std::string value(6000, 'v');
	if (name == "AddLine")
		return SLIBFileAddLine(path, nullptr, value.c_str(), OP_FIND_PREFIX);
	if (name == "ErrorLog")
		return SLIBErrorLogSet(path, value.c_str()) == 0 ? 1 : -1;
	PSLIBSZHASH h = SLIBSzHashAlloc(0);
	SLIBSzHashSetValue(&h, "x", value.c_str());
	SLIBSzHashSetValue(&h, "y", value.c_str());
	int rc = ErrSLIBFileAddSection(path, "t", h, nullptr);
	SLIBSzHashFree(h);
	return rc;
}

/* An appender killed as any of its writes to the file starts (strace sends
 * SIGKILL there, as a power cut could stop it) leaves the old file or the
 * whole text: the text goes out in one write. */
TEST(KvAppend, KilledAtAnyWriteIsWholeOrAbsent)
{
	if (const char *name = std::getenv("QELO_TEST_APPENDER")) {
		_exit(RunAppender(name, std::getenv("QELO_TEST_APPEND_PATH")) == 1 ? 0 : 1);
	}
	QELO_NEED_STRACE();
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	const std::string old_content = "a=1\n[s]\nk=v\n";
	for (const char *name : {"AddLine", "AddSection", "ErrorLog"}) {
		qelo::test::WriteFile(path, old_content);
		ASSERT_EQ(RunAppender(name, path.c_str()), 1);
		const std::string whole = ReadFile(path);
		for (int at = 1; at <= 3; at++) {
			SCOPED_TRACE(std::string(name) + " write " + std::to_string(at));
			qelo::test::WriteFile(path, old_content);
			qelo::test::StracePlan plan{.trace = "write,pwrite64,writev",
			                            .paths = {path},
			                            .kill = "write,pwrite64,writev",
			                            .when = at};
			int status = qelo::test::RunSelfTraced(
			        {"QELO_TEST_APPENDER=" + std::string(name),
			         "QELO_TEST_APPEND_PATH=" + path},
			        "KvAppend.KilledAtAnyWriteIsWholeOrAbsent", plan);
			/* Killed at the one write, the file is as it was; a second
			 * write never comes. */
			EXPECT_EQ(ReadFile(path), at == 1 ? old_content : whole);
			EXPECT_EQ(status == 0, at > 1) << status;
		}
	}
}

TEST_F(KvWrite, AddSection)
{
	PSLIBSZHASH h = Hash({{"k", "v"}});
	Put("a=1");
	EXPECT_EQ(ErrSLIBFileAddSection(path_.c_str(), "s", h, nullptr), 1);
	EXPECT_EQ(Content(), "a=1\n[s]\nk=v\n");
	EXPECT_EQ(ErrSLIBFileAddSection(path_.c_str(), "s", h, nullptr), 0);
	EXPECT_EQ(Content(), "a=1\n[s]\nk=v\n");
	EXPECT_EQ(ErrSLIBFileAddSection(path_.c_str(), "t", h, "%s=\"%s\"\n"), 1);
	EXPECT_EQ(Content(), "a=1\n[s]\nk=v\n[t]\nk=\"v\"\n");

	unlink(path_.c_str());
	EXPECT_EQ(ErrSLIBFileAddSection(path_.c_str(), "s", h, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_TRUE(Names().empty());
}

TEST_F(KvWrite, ModifySection)
{
	const char *file = "[a]\nk=1\n#note\n[b] ; other\nz=2\n[a]\nk=3\n";
	PSLIBSZHASH h = Hash({{"n", "9"}});
	Put(file);
	EXPECT_EQ(SLIBFileModifySection(path_.c_str(), "a", nullptr, nullptr, 0, nullptr), 1);
	EXPECT_EQ(Content(), "#note\n[b] ; other\nz=2\n");

	Put(file);
	EXPECT_EQ(ErrSLIBFileSetSection(path_.c_str(), "a", "c", h, nullptr), 1);
	EXPECT_EQ(Content(), "[c]\nn=9\n#note\n[b] ; other\nz=2\n[c]\nn=9\n");

	/* Without the section an identical copy replaces the file. */
	Put(file);
	struct stat before, after;
	ASSERT_EQ(stat(path_.c_str(), &before), 0);
	EXPECT_EQ(ErrSLIBFileSetSection(path_.c_str(), "x", nullptr, h, nullptr), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	ASSERT_EQ(stat(path_.c_str(), &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino);
	EXPECT_EQ(Content(), file);
	EXPECT_EQ(ErrSLIBFileSetSection(path_.c_str(), "a", nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(Names().size(), 1u);
}

TEST(KvNames, TmpNameMake)
{
	char buf[64];
	std::string pid = std::to_string(getpid());
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(SLIBFileTmpNameMake("/tmp/x", buf, sizeof(buf)), 0);
		EXPECT_EQ(std::string(buf), "/tmp/x" + pid + "-" + std::to_string(i));
	}
	EXPECT_EQ(SLIBFileTmpNameMake("/tmp/x", buf, int(6 + pid.size() + 2)), -1);
	EXPECT_EQ(SLIBFileTmpNameMake(nullptr, buf, 8), -1);
	EXPECT_EQ(SLIBFileRemove(nullptr), -1);
}

/* Every writer, failed at every byte it writes: the file is the old or the
 * new content, never a mix, and no temporary is left. */
TEST_F(KvWrite, FailedWriteAtAnyByteLeavesOldOrNew)
{
	const std::string old_content = "# settings\na=1\n[s]\nk=v\nb=2";
	struct Writer {
		const char *name;
		int (*run)(const char *path);
	} writers[] = {
	        {"SetKeyValue",
	         [](const char *p) { return SLIBFileSetKeyValue(p, "a", "22", nullptr); }},
	        {"AddLineAppend",
	         [](const char *p) { return SLIBFileAddLine(p, nullptr, "c=3", OP_FIND_PREFIX); }},
	        {"AddLineFirst",
	         [](const char *p) { return SLIBFileAddLine(p, nullptr, "c=3", 0); }},
	        {"SetLine", [](const char *p) { return SLIBFileSetLine(p, "k=", "k=w", 0); }},
	        {"RemoveKey", [](const char *p) { return SLIBFileRemoveKey(p, "a"); }},
	        {"SetKeys",
	         [](const char *p) {
		         PSLIBSZHASH h = SLIBSzHashAlloc(0);
		         SLIBSzHashSetValue(&h, "a", "5");
		         SLIBSzHashSetValue(&h, "z", "6");
		         int rc = SLIBFileSetKeys(p, h, nullptr, nullptr);
		         SLIBSzHashFree(h);
		         return rc;
	         }},
	        {"AddSection",
	         [](const char *p) {
		         PSLIBSZHASH h = SLIBSzHashAlloc(0);
		         SLIBSzHashSetValue(&h, "x", "1");
		         int rc = ErrSLIBFileAddSection(p, "t", h, nullptr);
		         SLIBSzHashFree(h);
		         return rc;
	         }},
	        {"ModifySection",
	         [](const char *p) {
		         return SLIBFileModifySection(p, "s", nullptr, nullptr, 0, nullptr);
	         }},
	};
	for (const auto &w : writers) {
		SCOPED_TRACE(w.name);
		Put(old_content);
		const int done = w.run(path_.c_str());
		ASSERT_GE(done, 1);
		const std::string new_content = Content();
		ASSERT_NE(new_content, old_content);
		for (off_t limit = 0; limit <= off_t(new_content.size()); limit++) {
			SCOPED_TRACE(limit);
			Put(old_content);
			/* The old file itself must not trip the limit on reading. */
			bool ok = qelo::test::WithFileSizeLimit(limit, [&] {
				int rc = w.run(path_.c_str());
				return rc == done || (rc == -1 && SLIBErrGet() == ERR_WRITE_FAILED);
			});
			EXPECT_TRUE(ok);
			std::string now = Content();
			EXPECT_TRUE(now == old_content || now == new_content) << now;
			EXPECT_EQ(Names().size(), 1u);
		}
	}
}

/* A writer killed at any moment leaves the old or the new file, never a mix
 * and never an empty one; the temporaries killed writers leave go with the
 * next writer. */
TEST_F(KvWrite, KilledWriterLeavesOldOrNew)
{
	std::string body;
	for (int i = 0; i < 2000; i++)
		body += "key" + std::to_string(i) + "=value\n";
	const std::string a = body + "x=1\n", b = body + "x=2\n";
	Put(a);
	for (int round = 0; round < 20; round++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			for (int i = 0;; i++)
				SLIBFileSetKeyValue(path_.c_str(), "x", i % 2 ? "1" : "2", nullptr);
		}
		usleep(1000 + round * 700);
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		std::string now = Content();
		ASSERT_TRUE(now == a || now == b) << "round " << round << ", size " << now.size();
	}
	EXPECT_EQ(SLIBFileSetKeyValue(path_.c_str(), "x", "1", nullptr), 1);
	EXPECT_EQ(Names(), std::vector<std::string>{"conf"});
}

} // namespace

/* Key=value files: line matching and the readers. */
#include "slib/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

class KvRead : public testing::Test
{
protected:
	std::string Put(const std::string &content, const std::string &name = "conf")
	{
		std::string path = dir_.Path(name);
		qelo::test::WriteFile(path, content);
		return path;
	}
	qelo::test::TempDir dir_;
};

struct ValueCase {
	const char *name, *content, *key;
	int flags, size, want;
	const char *value; /* expected buffer, when want > 0 */
	int code;          /* expected error code, when want <= 0 */
};
constexpr ValueCase kValues[] = {
        {"Plain", "key=value\n", "key", 0, 64, 6, "value", 0},
        {"ExactFit", "key=value\n", "key", 0, 6, 6, "value", 0},
        {"TooSmall", "key=value\n", "key", 0, 5, -1, nullptr, ERR_BUFFER_TOO_SMALL},
        {"NothingAfterEqualsIsAbsent", "key=\n", "key", 0, 64, 0, nullptr, ERR_NOT_FOUND},
        {"BlankValueIsEmptyText", "key= \n", "key", 0, 64, 1, "", 0},
        {"TwoQuotesAreEmptyText", "key=\"\"\n", "key", 0, 64, 1, "", 0},
        {"QuotesDropped", "key=\"a b\"\n", "key", 0, 64, 4, "a b", 0},
        {"FirstOfTwo", "a=1\na=2\n", "a", 0, 64, 2, "1", 0},
        {"LastOfTwo", "a=1\na=2\n", "a", OP_FIND_LAST, 64, 2, "2", 0},
        {"FirstLineDecides", "a=\na=5\n", "a", 0, 64, 0, nullptr, ERR_NOT_FOUND},
        {"LastPresentValue", "a=5\na=\n", "a", OP_FIND_LAST, 64, 2, "5", 0},
        {"CommentsNeverMatch", "#a=1\n;a=1\n", "a", 0, 64, 0, nullptr, ERR_NOT_FOUND},
        {"SpacesAround", "  a \t=  1  \n", "a", 0, 64, 2, "1", 0},
        {"ValueKeepsEquals", "a=b=c", "a", 0, 64, 4, "b=c", 0},
        {"LeadingEqualsSkipped", "==a=1\n", "a", 0, 64, 2, "1", 0},
        {"QuotedKey", "\"a\" = 1\n", "a", 0, 64, 2, "1", 0},
        {"KeysAreWhole", "ab=1\nb=2\na=3\n", "a", 0, 64, 2, "3", 0},
        {"KeysAreCaseSensitive", "A=1\n", "a", 0, 64, 0, nullptr, ERR_NOT_FOUND},
        {"LineWithoutEquals", "a\n", "a", 0, 64, 0, nullptr, ERR_NOT_FOUND},
};

TEST_F(KvRead, GetKeyValue)
{
	for (const auto &c : kValues) {
		SCOPED_TRACE(c.name);
		std::string path = Put(c.content);
		char buf[64];
		std::memset(buf, 'x', sizeof(buf));
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBFileGetKeyValue(path.c_str(), c.key, buf, c.size, c.flags), c.want);
		if (c.want > 0) {
			EXPECT_STREQ(buf, c.value);
		} else {
			EXPECT_EQ(SLIBErrGet(), c.code);
		}
		if (c.want < 0) {
			EXPECT_EQ(buf[0], 'x') << "a value that does not fit is not copied";
		}
	}
	/* A null buffer of size 0 asks for the length only. */
	std::string path = Put("key=value\n");
	EXPECT_EQ(SLIBFileGetKeyValue(path.c_str(), "key", nullptr, 0, 0), 6);
	EXPECT_EQ(SLIBFileGetKeyValue(path.c_str(), "key", nullptr, 4, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST_F(KvRead, GetLine)
{
	std::string path = Put("# smb.conf\npath = /a/smb.conf\nother\npath = /b/smb.conf");
	char buf[64];
	EXPECT_EQ(SLIBFileGetLine(path.c_str(), "smb.conf", buf, sizeof(buf), OP_MATCH_TAIL), 19);
	EXPECT_STREQ(buf, "path = /a/smb.conf");
	EXPECT_EQ(SLIBFileGetLine(path.c_str(), "smb.conf", buf, sizeof(buf),
	                          OP_MATCH_TAIL | OP_FIND_LAST),
	          19);
	EXPECT_STREQ(buf, "path = /b/smb.conf");
	EXPECT_EQ(SLIBFileGetLine(path.c_str(), "oth", buf, sizeof(buf), OP_MATCH_HEAD), 6);
	EXPECT_STREQ(buf, "other");

	EXPECT_EQ(SLIBFileGetLine(path.c_str(), "path", buf, 10, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
	EXPECT_EQ(SLIBFileGetLine(path.c_str(), "nothing", buf, sizeof(buf), 0), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
}

struct MatchCase {
	const char *line, *key;
	int flags, want;
};
constexpr MatchCase kMatches[] = {
        {"smb.conf", "conf", OP_MATCH_TAIL, 1},
        {"smb.conf\n", "conf", OP_MATCH_TAIL, 1},
        {"conf.smb\n", "conf", OP_MATCH_TAIL, 0},
        {"onf\n", "conf", OP_MATCH_TAIL, 0},
        {"a\nconf", "conf", OP_MATCH_TAIL, 0}, /* the line ends at its first line feed */
        {"conf.smb", "conf", OP_MATCH_HEAD, 1},
        {"smb.conf", "conf", OP_MATCH_HEAD | OP_MATCH_TAIL, 0}, /* HEAD wins */
        {"x conf y", "conf", 0, 1},
        {"#conf", "conf", 0, 0},
        {";conf", "conf", OP_MATCH_HEAD, 0},
        {" #conf", "conf", 0, 1}, /* only a first '#' makes a comment */
        {"Path = X", "path", 0, 0},
        {"Path = X", "path", OP_MATCH_NOCASE | OP_MATCH_HEAD, 1},
        {"räksmörgås", "RÄKSMÖRGÅS", OP_MATCH_NOCASE, 1},
        {"name=Straße", "STRASSE", OP_MATCH_NOCASE | OP_MATCH_TAIL, 1},
        {"bad \xff utf-8", "BAD", OP_MATCH_NOCASE, 0},
};

TEST(KvMatch, LineMatch)
{
	for (const auto &c : kMatches) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(SLIBFileLineMatch(c.line, c.key, c.flags), c.want);
	}
	EXPECT_EQ(SLIBFileLineMatch("a", "a", -1), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(KvMatch, LineKeyMatchCutsTheLine)
{
	char line[] = " key = v=w\n";
	EXPECT_EQ(SLIBFileLineKeyMatch(line, "key"), 1);
	EXPECT_STREQ(line, " key ");
	char other[] = "keys=1";
	EXPECT_EQ(SLIBFileLineKeyMatch(other, "key"), 0);
	/* Nothing but '=' (or nothing at all) is a line with the empty key. */
	for (const char *text : {"", "==", "=\n"}) {
		SCOPED_TRACE(text);
		std::string bare = text;
		EXPECT_EQ(SLIBFileLineKeyMatch(bare.data(), ""), 1);
		EXPECT_EQ(bare, text);
		EXPECT_EQ(SLIBFileLineKeyMatch(bare.data(), "key"), 0);
	}
	char comment[] = "#key=1";
	EXPECT_EQ(SLIBFileLineKeyMatch(comment, "#key"), 0);
	EXPECT_EQ(SLIBFileLineKeyMatch(nullptr, "key"), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

struct SectionCase {
	const char *line;
	int is_header, is_a;
};
constexpr SectionCase kSections[] = {
        {"[a]", 1, 1}, {"[a]  \t\n", 1, 1}, {"[a] ; note\n", 0, 0}, {"[]", 1, 0},   {"[", 0, 0},
        {"a]", 0, 0},  {"[ab]", 1, 0},      {"[a]]", 1, 0},         {" [a]", 0, 0},
};

TEST(KvMatch, SectionHeaders)
{
	for (const auto &c : kSections) {
		SCOPED_TRACE(c.line);
		int len = int(std::strlen(c.line));
		EXPECT_EQ(SLIBFileIsSectionLine(c.line, len), c.is_header);
		EXPECT_EQ(SLIBFileMatchSection(c.line, len, "a"), c.is_a);
	}
	EXPECT_EQ(SLIBFileMatchSection(nullptr, 0, "a"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST_F(KvRead, GetSectionStopsAtAnyBracketLine)
{
	std::string path = Put("k=top\n[a]\nk = 1\n#c=2\nbare\n=x\nk=3\n[b] ; note\nz=9\n"
	                       "[a]\nlater=1\n");
	PSLIBSZHASH hash = SLIBSzHashAlloc(0);
	ASSERT_GE(SLIBSzHashSetValue(&hash, "old", "kept"), 0);
	EXPECT_EQ(SLIBFileGetSection(path.c_str(), "a", &hash), 3);
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "k"), "3");
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "#c"), "2");
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "old"), "kept");
	EXPECT_EQ(SzSLIBSzHashGetValue(hash, "z"), nullptr);
	EXPECT_EQ(SzSLIBSzHashGetValue(hash, "later"), nullptr);
	/* A missing section adds nothing and is no error. */
	EXPECT_EQ(SLIBFileGetSection(path.c_str(), "none", &hash), 3);
	SLIBSzHashFree(hash);
}

TEST_F(KvRead, GetKeys)
{
	std::string path = Put("a=1\n#b=0\na=2\nb = 3 \nc\nd=\n");
	PSLIBSZHASH hash = SLIBSzHashAlloc(0);
	PSLIBSZLIST wanted = PslSLIBSzListAlloc(0);
	ASSERT_GE(SLIBSzListPush(&wanted, "a"), 0);
	ASSERT_GE(SLIBSzListPush(&wanted, "b"), 0);
	EXPECT_EQ(SLIBFileGetKeys(path.c_str(), wanted, &hash, "="), 2);
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "a"), "1");
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "b"), "3");
	EXPECT_EQ(wanted->nItem, 2) << "the caller's list is not changed";

	SLIBSzHashRemoveAll(hash);
	EXPECT_EQ(SLIBFileGetKeys(path.c_str(), nullptr, &hash, "="), 3);
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "a"), "2");
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "d"), "");
	EXPECT_EQ(SzSLIBSzHashGetValue(hash, "c"), nullptr);

	/* Any of several separators splits; the value keeps later ones. */
	std::string spaced = Put("user1 \t secret one\n", "spaced");
	SLIBSzHashRemoveAll(hash);
	EXPECT_EQ(SLIBFileGetKeys(spaced.c_str(), nullptr, &hash, " \t"), 1);
	EXPECT_STREQ(SzSLIBSzHashGetValue(hash, "user1"), "secret one");
	SLIBSzListFree(wanted);
	SLIBSzHashFree(hash);
}

TEST_F(KvRead, CheckKeyValue)
{
	std::string path = Put("on=Yes\noff=no\n");
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "on", "yes", 0), 1);
	/* The whole value counts, not its first letters. */
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "on", "yep", 0), 0);
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "on", "y", 0), 0);
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "on", "yes!", 0), 0);
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "off", "yes", 1), 0);
	EXPECT_EQ(SLIBFileCheckKeyValue(path.c_str(), "absent", "yes", 7), 7);
	EXPECT_EQ(SLIBFileCheckKeyValue(dir_.Path("missing").c_str(), "on", "yes", 1), 0);
}

TEST_F(KvRead, MissingFileAndReadErrorAreFailures)
{
	/* A directory opens, then fails to read: that is no "absent" key. */
	std::string missing = dir_.Path("missing");
	std::string directory = dir_.Path("d");
	ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
	char buf[16];
	PSLIBSZHASH hash = SLIBSzHashAlloc(0);
	for (const auto &[path, code] :
	     {std::pair{missing, ERR_OPEN_FAILED}, std::pair{directory, ERR_READ_FAILED}}) {
		SCOPED_TRACE(path);
		const char *p = path.c_str();
		EXPECT_EQ(SLIBFileGetKeyValue(p, "k", buf, sizeof(buf), 0), -1);
		EXPECT_EQ(SLIBErrGet(), code);
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBFileGetLine(p, "k", buf, sizeof(buf), 0), -1);
		EXPECT_EQ(SLIBErrGet(), code);
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBFileGetSection(p, "s", &hash), -1);
		EXPECT_EQ(SLIBErrGet(), code);
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBFileGetKeys(p, nullptr, &hash, "="), -1);
		EXPECT_EQ(SLIBErrGet(), code);
	}
	SLIBSzHashFree(hash);
}

} // namespace

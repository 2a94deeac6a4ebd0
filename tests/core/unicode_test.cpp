/* Upper-casing, case-insensitive compare and the code-page converters. */
#include "slib/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unicode/ustring.h>

#include "slib/err.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

/* The converters built with the tree, where the appliance's ICU_DATA would
 * point. Set before ICU reads it, that is before any other call. */
class Unicode : public testing::Test
{
protected:
	void SetUp() override { ASSERT_EQ(setenv("ICU_DATA", QELO_ICU_DATA, 1), 0); }
};

std::string Upper(const char *in, int size, int *rc)
{
	std::string buf(static_cast<size_t>(size) + 1, '#');
	*rc = SLIBUnicodeUTF8StrUpper(in, size ? buf.data() : nullptr, size);
	return size ? std::string(buf.c_str()) : std::string();
}

TEST_F(Unicode, Utf8StrUpper)
{
	const struct {
		const char *in;
		int size;
		const char *want;
		int len;
	} cases[] = {
	        {"abc", 4, "ABC", 3},
	        {"abc", 3, "", 3}, /* one byte short */
	        {"abc", 0, "", 3},
	        {"", 1, "", 0},
	        {"straße", 8, "STRASSE", 7}, /* longer than the input */
	        {"straße", 7, "", 7},
	        {"ﬃ", 4, "FFI", 3}, /* one UTF-16 unit becomes three */
	        {"ǆemal čuk", 32, "ǄEMAL ČUK", 11},
	        {"İi ıI", 16, "İI II", 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.in) + "/" + std::to_string(c.size));
		int rc = 0;
		EXPECT_EQ(Upper(c.in, c.size, &rc), c.want);
		EXPECT_EQ(rc, c.len);
	}

	char same[16] = "grüße";
	EXPECT_EQ(SLIBUnicodeUTF8StrUpper(same, same, sizeof same), 7);
	EXPECT_STREQ(same, "GRÜSSE");

	char buf[8];
	EXPECT_EQ(SLIBUnicodeUTF8StrUpper("a\xff", buf, sizeof buf), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	for (int rc :
	     {SLIBUnicodeUTF8StrUpper(nullptr, buf, 8), SLIBUnicodeUTF8StrUpper("a", buf, -1),
	      SLIBUnicodeUTF8StrUpper("a", nullptr, 2)}) {
		EXPECT_EQ(rc, -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
}

/* A result that exactly fills the buffer comes back from ICU unterminated
 * with only a warning; the buffer must grow for its 0. */
TEST_F(Unicode, Utf16StrUpperGrowsForTheTerminator)
{
	const UChar ffi[] = {0xFB03, 0};
	for (int capacity : {1, 3, 4}) {
		SCOPED_TRACE(capacity);
		auto *buf = static_cast<UChar *>(std::malloc(sizeof(UChar) * capacity));
		EXPECT_EQ(SLIBUnicodeUTF16StrUpper(ffi, &buf, capacity), 3);
		EXPECT_EQ(buf[3], 0);
		EXPECT_TRUE(buf[0] == u'F' && buf[1] == u'F' && buf[2] == u'I');
		std::free(buf);
	}
	UChar *buf = static_cast<UChar *>(std::malloc(sizeof(UChar)));
	EXPECT_EQ(SLIBUnicodeUTF16StrUpper(ffi, &buf, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBUnicodeUTF16StrUpper(ffi, nullptr, 1), -1);
	std::free(buf);
}

TEST_F(Unicode, Utf8StrCaseCmp)
{
	const struct {
		const char *a, *b;
		int want;
	} cases[] = {
	        {"abc", "ABC", 0},     {"a", "B", -1},
	        {"B", "a", 1},         {"straße", "STRASSE", 0},
	        {"Ärger", "ARGER", 1}, {"zebra", "Äpfel", 1},
	        {"", "", 0},           {"", "a", -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
		EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp(c.a, c.b), c.want);
	}
	EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("a", nullptr), -2);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("\xc3", "a"), -2);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
}

TEST_F(Unicode, Utf8StrCountChar)
{
	EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("中文"), 2);
	EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("a😀b"), 3);
	EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(""), 0);
	EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("\xe4\xb8"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST_F(Unicode, CodepageValueParse)
{
	const struct {
		int kind;
		const char *lang;
		int want;
	} cases[] = {
	        {2, "ENU", 2},  {3, "enu", 31}, {1, "trk", 17}, {3, "utf8", 0},
	        {4, "cht", 12}, {2, "Rus", 8},  {3, "jpn", 25}, {1, "csy", 13},
	        {2, "ptb", 4},  {1, "xyz", -1}, {1, "en", -1},  {1, "enus", -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.lang) + "/" + std::to_string(c.kind));
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBUnicodeCodepageValueParse(c.kind, c.lang), c.want);
		EXPECT_EQ(SLIBErrGet(), 0);
	}
	for (int kind : {0, 5}) {
		EXPECT_EQ(SLIBUnicodeCodepageValueParse(kind, "enu"), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	SLIBErrSetCode(0);
	EXPECT_EQ(SLIBUnicodeCodepageValueParse(5, "xyz"), -1);
	EXPECT_EQ(SLIBErrGet(), 0);
	EXPECT_EQ(SLIBUnicodeCodepageValueParse(1, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST_F(Unicode, LocaleAndCachedHandles)
{
	const char *locale = nullptr;
	EXPECT_EQ(SLIBUnicodeGetLocale(0, &locale), 1);
	EXPECT_STREQ(locale, "");
	EXPECT_EQ(SLIBUnicodeGetLocale(1, &locale), 1);

	UCollator *collator = SLIBUnicodeOpenCollator();
	ASSERT_NE(collator, nullptr);
	EXPECT_EQ(SLIBUnicodeOpenCollator(), collator);

	for (int cp = 0; cp < SLIB_CODEPAGE_COUNT; cp++) {
		SCOPED_TRACE(cp);
		UConverter *conv = SLIBUnicodeOpenConvertor(cp);
		ASSERT_NE(conv, nullptr);
		EXPECT_EQ(SLIBUnicodeOpenConvertor(cp), conv);
	}
	for (int cp : {-1, 34}) {
		EXPECT_EQ(SLIBUnicodeOpenConvertor(cp), nullptr);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
}

std::string ToCp(int cp, const std::string &in, int size, int *rc)
{
	std::string buf(static_cast<size_t>(size) + 1, '#');
	*rc = SLIBUnicodeStrUTF8ToCP(cp, in.c_str(), size ? buf.data() : nullptr, size);
	return *rc >= 0 && *rc < size ? buf.substr(0, static_cast<size_t>(*rc))
	                              : std::string(size ? buf.c_str() : "");
}

/* What ICU's own converter tool makes of the same text with the same data. */
std::string Uconv(const char *name, const std::string &in)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("in");
	qelo::test::WriteFile(path, in);
	std::string cmd = "ICU_DATA='" QELO_ICU_DATA "' uconv -f utf-8 -t " + std::string(name) +
	                  " --callback substitute '" + path + "'";
	FILE *pipe = popen(cmd.c_str(), "r");
	EXPECT_NE(pipe, nullptr);
	std::string out;
	char chunk[256];
	size_t n;
	while (pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
		out.append(chunk, n);
	EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
	return out;
}

TEST_F(Unicode, StrUtf8ToCpMatchesIcuTools)
{
	const std::string text = "Grüße € ÆØÅ 日本語 中文 한국어 Ωμέγα Ж ş";
	const struct {
		int cp;
		const char *name;
	} cases[] = {
	        {1, "UTF-16"},
	        {2, "qelo_win_english"},
	        {6, "qelo_win_turkish"},
	        {8, "qelo_win_cyrillic"},
	        {9, "qelo_win_japanese"},
	        {10, "qelo_win_chinsimp"},
	        {11, "qelo_win_korean"},
	        {12, "qelo_win_chintrad"},
	        {13, "qelo_win_easteuro_1250"},
	        {15, "qelo_win_westeuro_1252"},
	        {19, "qelo_mac_greek"},
	        {27, "qelo_mac_korean"},
	        {31, "qelo_mac_eng_euro"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string want = Uconv(c.name, text);
		ASSERT_FALSE(want.empty());
		int rc = 0;
		EXPECT_EQ(ToCp(c.cp, text, 256, &rc), want);
		EXPECT_EQ(rc, static_cast<int>(want.size()));
		/* One byte short: the length, and an empty buffer. */
		EXPECT_EQ(ToCp(c.cp, text, rc, &rc), "");
		EXPECT_EQ(rc, static_cast<int>(want.size()));
	}
}

TEST_F(Unicode, StrUtf8ToCpEdges)
{
	int rc = 0;
	EXPECT_EQ(ToCp(0, "abc", 3, &rc), "");
	EXPECT_EQ(rc, 3);
	EXPECT_EQ(ToCp(0, "abc", 4, &rc), "abc");
	EXPECT_EQ(ToCp(0, "abc", 0, &rc), "");
	EXPECT_EQ(rc, 3);
	/* The byte-order mark needs room too: "a" is four bytes of UTF-16. */
	EXPECT_EQ(ToCp(1, "a", 8, &rc).size(), 4u);
	EXPECT_EQ(rc, 4);
	/* A character the code page cannot hold becomes its substitute. */
	EXPECT_EQ(ToCp(15, "a中€", 8, &rc), "a\x1a\x80");
	EXPECT_EQ(ToCp(2, "é€", 8, &rc), "\x82\x7f");

	EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "\xff", nullptr, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
	EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(34, "a", nullptr, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, nullptr, nullptr, 0), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

/* The appliance keeps the converters where ICU_DATA points, as the sandbox
 * sets it; they are found by their qelo_ names. */
TEST(UnicodeSandbox, ConvertersFoundThroughIcuData)
{
	if (!qelo::test::InSandbox()) {
		ASSERT_EQ(unsetenv("ICU_DATA"), 0);
		qelo::test::Sandbox sandbox;
		qelo::test::RunInside(sandbox);
		return;
	}
	ASSERT_NE(std::getenv("ICU_DATA"), nullptr);
	for (int cp = 2; cp < SLIB_CODEPAGE_COUNT; cp++) {
		SCOPED_TRACE(cp);
		EXPECT_NE(SLIBUnicodeOpenConvertor(cp), nullptr);
	}
	int rc = 0;
	EXPECT_EQ(ToCp(9, "日本", 8, &rc), "\x93\xfa\x96\x7b");
	EXPECT_EQ(ToCp(11, "한국", 8, &rc), "\xc7\xd1\xb1\xb9");
}

/* Without ICU_DATA the library looks in /usr/lib, which holds none of them
 * here: opening fails and is tried again on the next call. */
TEST(UnicodeSandbox, WithoutIcuDataTheConvertersAreMissing)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sandbox;
		qelo::test::RunInside(sandbox);
		return;
	}
	ASSERT_EQ(unsetenv("ICU_DATA"), 0);
	EXPECT_EQ(SLIBUnicodeOpenConvertor(15), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	EXPECT_EQ(SLIBUnicodeOpenConvertor(15), nullptr);
	EXPECT_NE(SLIBUnicodeOpenConvertor(0), nullptr);
	EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "abc", nullptr, 0), -1);
}

} // namespace

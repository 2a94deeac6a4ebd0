/* String functions and base64. */
#include "slib/str.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

struct TrimCase {
	const char *name, *in, *want;
};
constexpr TrimCase kTrim[] = {
        {"QuotesAndBlanks", "  \"a b\"  ", "a b"},
        {"BlanksInsideQuotesKept", "\" x \"", " x "},
        {"TwoQuotes", "\"\"", ""},
        {"UnclosedQuote", "\"abc", "\"abc"},
        {"OnlyWhiteSpace", " \t\r\n ", ""},
        {"OneQuotePairOnly", "\"\"a\"\"", "\"a\""},
        {"VerticalTabIsNoTrimSpace", "\va\v", "\va\v"},
        {"Empty", "", ""},
};

TEST(StrTrimSpace, InPlaceAndIntoDestination)
{
	for (const auto &c : kTrim) {
		SCOPED_TRACE(c.name);
		std::string buf = c.in;
		EXPECT_EQ(SLIBStrTrimSpace(buf.data(), nullptr), int(std::strlen(c.want)));
		EXPECT_STREQ(buf.c_str(), c.want);

		std::string src = c.in;
		char dst[32];
		std::memset(dst, 'z', sizeof(dst));
		EXPECT_EQ(SLIBStrTrimSpace(src.data(), dst), int(std::strlen(c.want)));
		EXPECT_STREQ(dst, c.want);
		EXPECT_EQ(src, c.in);
	}
}

TEST(StrTrimSpace, RefusesDestinationInsideSource)
{
	char buf[] = "  abc  ";
	EXPECT_EQ(SLIBStrTrimSpace(nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBErrSetCode(0);
	EXPECT_EQ(SLIBStrTrimSpace(buf, buf + 1), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBStrTrimSpace(buf, buf + std::strlen(buf)), -1);
	EXPECT_STREQ(buf, "  abc  ");
}

/* The list's items as one text, "|"-separated, for compact expectations. */
std::string Items(const SLIBSZLIST *list)
{
	std::string out;
	for (int i = 0; i < int(list->nItem); i++)
		out += std::string(i ? "|" : "") + SzSLIBSzListGet(list, i);
	return out;
}

struct SplitCase {
	const char *text, *delim;
	int tok;
	const char *tok_items;
	int sep;
	const char *sep_items;
};
constexpr SplitCase kSplit[] = {
        {",,a,,b,", ",", 2, "a|b", 6, "||a||b|"},
        {"", ",", 0, "", 1, ""},
        {"a b\tc", " \t", 3, "a|b|c", 3, "a|b|c"},
        {"abc", ",", 1, "abc", 1, "abc"},
};

TEST(StrSplit, TokSkipsEmptyTokensSepKeepsThem)
{
	for (const auto &c : kSplit) {
		SCOPED_TRACE(c.text);
		PSLIBSZLIST tok = PslSLIBSzListAlloc(0);
		PSLIBSZLIST sep = PslSLIBSzListAlloc(0);
		EXPECT_EQ(SLIBStrTok(c.text, c.delim, &tok), c.tok);
		EXPECT_EQ(Items(tok), c.tok_items);
		EXPECT_EQ(SLIBStrSep(c.text, c.delim, &sep), c.sep);
		EXPECT_EQ(Items(sep), c.sep_items);
		SLIBSzListFree(tok);
		SLIBSzListFree(sep);
	}
	/* Many tokens grow the list through the caller's pointer. */
	std::string many;
	for (int i = 0; i < 300; i++)
		many += "token" + std::to_string(i) + ",";
	PSLIBSZLIST list = PslSLIBSzListAlloc(0);
	EXPECT_EQ(SLIBStrTok(many.c_str(), ",", &list), 300);
	EXPECT_STREQ(SzSLIBSzListGet(list, 299), "token299");
	EXPECT_EQ(SLIBStrTok(nullptr, ",", &list), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBSzListFree(list);
}

struct PairCase {
	const char *text;
	int want;
	const char *items;
};
constexpr PairCase kPairs[] = {
        {" k = v=w ", 0, "k|v=w"}, {"k=", 0, "k|"}, {"\"k\"=\" v \"", 0, "k| v "}, {"=v", -1, ""},
        {"  =v", -1, ""},          {"k", -1, "k"},
};

TEST(StrSplit, SepPair)
{
	for (const auto &c : kPairs) {
		SCOPED_TRACE(c.text);
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		SLIBErrSetCode(0);
		EXPECT_EQ(SLIBStrSepPair(c.text, &list), c.want);
		EXPECT_EQ(Items(list), c.items);
		if (c.want < 0) {
			EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
		}
		SLIBSzListFree(list);
	}
}

TEST(StrJoin, JoinsSkippingNullEntries)
{
	const char *items[] = {"a", nullptr, "b"};
	char *buf = nullptr;
	int size = 0;
	ASSERT_EQ(SLIBStrJoin(items, 3, ", ", &buf, &size), 0);
	EXPECT_STREQ(buf, "a, b");
	EXPECT_GE(size, 5);

	/* A large enough buffer is reused as it is. */
	const char *two[] = {"a", "b"};
	char *same = buf;
	ASSERT_EQ(SLIBStrJoin(two, 2, "", &buf, &size), 0);
	EXPECT_EQ(buf, same);
	EXPECT_STREQ(buf, "ab");

	/* A small one grows. */
	const char *longer[] = {"0123456789", "abcdefghij"};
	ASSERT_EQ(SLIBStrJoin(longer, 2, "--", &buf, &size), 0);
	EXPECT_STREQ(buf, "0123456789--abcdefghij");
	EXPECT_GE(size, 23);
	std::free(buf);
}

TEST(StrJoin, Refusals)
{
	const char *none[] = {nullptr, nullptr};
	const char *empty[] = {"", ""};
	char fixed[8];
	char *buf = nullptr;
	int size = 0;
	EXPECT_EQ(SLIBStrJoin(none, 2, ",", &buf, &size), -1);
	EXPECT_EQ(SLIBStrJoin(empty, 2, "", &buf, &size), -1);
	EXPECT_EQ(SLIBStrJoin(empty, 0, ",", &buf, &size), -1);
	EXPECT_EQ(SLIBStrJoin(empty, 2, nullptr, &buf, &size), -1);
	char *given = fixed;
	int zero = 0;
	EXPECT_EQ(SLIBStrJoin(empty, 2, ",", &given, &zero), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(buf, nullptr);
}

TEST(StrReplace, FirstOccurrenceOnly)
{
	char text[16] = "axbx";
	EXPECT_EQ(SLIBStrReplace(text, "x", "yy", nullptr, sizeof(text)), 1);
	EXPECT_STREQ(text, "ayybx");
	EXPECT_EQ(SLIBStrReplace(text, "yy", "", nullptr, sizeof(text)), 1);
	EXPECT_STREQ(text, "abx");
	EXPECT_EQ(SLIBStrReplace(text, "q", "r", nullptr, sizeof(text)), 0);
	EXPECT_STREQ(text, "abx");

	char out[8];
	EXPECT_EQ(SLIBStrReplace(text, "b", "BBB", out, sizeof(out)), 1);
	EXPECT_STREQ(out, "aBBBx");
	EXPECT_STREQ(text, "abx");
}

TEST(StrReplace, TooSmallChangesNothing)
{
	char text[8] = "axbx";
	/* The result "ayybx" needs 6 bytes with its 0. */
	EXPECT_EQ(SLIBStrReplace(text, "x", "yy", nullptr, 5), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_STREQ(text, "axbx");
	EXPECT_EQ(SLIBStrReplace(text, "x", "yy", nullptr, 6), 1);
	EXPECT_EQ(SLIBStrReplace(nullptr, "x", "y", nullptr, 6), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(StrColon, RoundTripAndDecodeStops)
{
	char enc[32], dec[32];
	const char *texts[] = {"a:b;c", "::;;", "", "plain", ";,:"};
	for (const char *t : texts) {
		SCOPED_TRACE(t);
		int n = SLIBStrEncodeColon(t, enc, sizeof(enc));
		ASSERT_GE(n, 0);
		EXPECT_EQ(std::strchr(enc, ':'), nullptr);
		EXPECT_EQ(SLIBStrDecodeColon(enc, dec, sizeof(dec)), int(std::strlen(t)));
		EXPECT_STREQ(dec, t);
	}
	EXPECT_EQ(SLIBStrEncodeColon("a:b;c", enc, sizeof(enc)), 7);
	EXPECT_STREQ(enc, "a;,b;;c");
	EXPECT_EQ(SLIBStrDecodeColon("a;xb", dec, sizeof(dec)), 1);
	EXPECT_STREQ(dec, "a");
	EXPECT_EQ(SLIBStrDecodeColon("ab;", dec, sizeof(dec)), 2);
	EXPECT_STREQ(dec, "ab");
}

TEST(StrColon, Refusals)
{
	char buf[4];
	EXPECT_EQ(SLIBStrEncodeColon("a:b", buf, sizeof(buf)), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(SLIBStrEncodeColon("abc", buf, sizeof(buf)), 3);
	EXPECT_EQ(SLIBStrEncodeColon("abcd", buf, sizeof(buf)), -1);
	EXPECT_EQ(SLIBStrDecodeColon("abcd", buf, sizeof(buf)), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(SLIBStrEncodeColon(buf, buf, sizeof(buf)), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBStrDecodeColon(nullptr, buf, sizeof(buf)), -1);
}

struct B64Case {
	const char *data;
	int len;
	const char *want;
};
/* RFC 4648 section 10, and the encoder's own stop rule. */
constexpr B64Case kB64[] = {
        {"", 0, ""},
        {"f", 1, "Zg=="},
        {"fo", 2, "Zm8="},
        {"foo", 3, "Zm9v"},
        {"foob", 4, "Zm9vYg=="},
        {"fooba", 5, "Zm9vYmE="},
        {"foobar", 6, "Zm9vYmFy"},
        {"ab\0", 3, "YWIA"},     /* a 0 inside a group is encoded */
        {"ab\0\0", 5, "YWIA"},   /* the next group starts with a 0 */
        {"abc\0xyz", 7, "YWJj"}, /* and ends the input */
        {"abc", 100, "YWJj"},    /* an overstated length on a text */
        {"\0abc", 4, ""},
};

TEST(Base64, EncodeVectors)
{
	for (const auto &c : kB64) {
		SCOPED_TRACE(c.want);
		const char *got = SzBase64EncodeOneLine(c.data, c.len);
		ASSERT_NE(got, nullptr);
		EXPECT_STREQ(got, c.want);
	}
	EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
}

TEST(Base64, EncodeLimitIsTheStaticBuffer)
{
	std::string big(1534, 'x');
	std::string fits(1533, 'x');
	EXPECT_EQ(SzBase64EncodeOneLine(big.data(), int(big.size())), nullptr);
	const char *got = SzBase64EncodeOneLine(fits.data(), int(fits.size()));
	ASSERT_NE(got, nullptr);
	EXPECT_EQ(std::strlen(got), 2044u);
}

/* Runs coreutils base64 on the bytes: the outside judge of the encoding. */
std::string CoreutilsBase64(const std::string &bytes)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("in");
	qelo::test::WriteFile(path, bytes);
	std::string cmd = "base64 -w0 " + path;
	FILE *p = popen(cmd.c_str(), "r");
	std::string out;
	char chunk[512];
	size_t n;
	while (p && (n = fread(chunk, 1, sizeof(chunk), p)) > 0)
		out.append(chunk, n);
	if (p)
		pclose(p);
	return out;
}

TEST(Base64, EncodeAgreesWithCoreutils)
{
	std::mt19937 rng(4648);
	for (int len : {1, 2, 3, 31, 32, 33, 200, 1533}) {
		std::string bytes(len, '\0');
		for (auto &b : bytes)
			b = char(rng());
		/* The encoder stops at a group starting with 0; keep those non-zero. */
		for (int i = 0; i < len; i += 3)
			bytes[i] = bytes[i] ? bytes[i] : 1;
		SCOPED_TRACE(len);
		EXPECT_EQ(SzBase64EncodeOneLine(bytes.data(), len), CoreutilsBase64(bytes));
	}
	EXPECT_EQ(CoreutilsBase64(std::string("ab\0", 3)), "YWIA");
}

struct DecodeCase {
	const char *text;
	int ok;
	const char *bytes;
	int written;
};
constexpr DecodeCase kDecode[] = {
        {"", 1, "", 0},
        {"YWJj", 1, "abc", 3},
        {"YQ==", 1, "a", 1},
        {"YWI=", 1, "ab", 2},
        {"Zm9vYmFy", 1, "foobar", 6},
        {"YWIA", 1, "ab\0", 3},
        /* A short last group without its padding is decoded, but is no base64. */
        {"YWI", 0, "ab", 2},
        {"YQ", 0, "a", 1},
        /* '=' inside a group, or padding before the end. */
        {"YW=j", 0, "", 0},
        {"YQ==YWJj", 0, "", 0},
        /* Foreign characters and a character left over. */
        {"YWJj!", 0, "abc", 3},
        {"YWJjY", 0, "abc", 3},
        {"Y WJ", 0, "", 0},
};

TEST(Base64, DecodeIsStrict)
{
	for (const auto &c : kDecode) {
		SCOPED_TRACE(c.text);
		unsigned char out[16] = {};
		int cap = sizeof(out);
		EXPECT_EQ(Base64Decode(c.text, int(std::strlen(c.text)), out, &cap), c.ok);
		EXPECT_EQ(cap, c.written);
		EXPECT_EQ(std::memcmp(out, c.bytes, c.written), 0);
	}
}

TEST(Base64, DecodeWritesOnlyWhatFits)
{
	unsigned char out[4] = {'x', 'x', 'x', 'x'};
	int cap = 2;
	EXPECT_EQ(Base64Decode("Zm9vYmFy", 8, out, &cap), 1);
	EXPECT_EQ(cap, 2);
	EXPECT_EQ(std::memcmp(out, "fox", 3), 0);
}

TEST(Base64, DecodeOfEncodeRoundTrips)
{
	std::mt19937 rng(7);
	for (int len = 1; len < 40; len++) {
		std::string bytes(len, '\0');
		for (auto &b : bytes)
			b = char(rng() | 1);
		const char *enc = SzBase64EncodeOneLine(bytes.data(), len);
		ASSERT_NE(enc, nullptr);
		unsigned char out[64];
		int cap = sizeof(out);
		EXPECT_EQ(Base64Decode(enc, int(std::strlen(enc)), out, &cap), 1);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(out), cap), bytes);
	}
}

} // namespace

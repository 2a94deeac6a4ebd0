/* The LM and NT password hashes, against published vectors and openssl. */
#include "qelo/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <syslog.h>

#include "slib/err.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

std::string Hex(const unsigned char *p, size_t n)
{
	std::string out;
	char buf[3];
	for (size_t i = 0; i < n; i++) {
		std::snprintf(buf, sizeof buf, "%02X", p[i]);
		out += buf;
	}
	return out;
}

std::string NtHash(const std::string &password)
{
	unsigned char out[16];
	if (QELOEncodingSmbMd4Hash(password.c_str(), out, sizeof out) != 0)
		return "<" + std::to_string(SLIBErrGet()) + ">";
	return Hex(out, sizeof out);
}

/* UTF-16LE of a text of code points below U+10000, or given as units. */
std::string Utf16LE(const std::u16string &units)
{
	std::string out;
	for (char16_t u : units) {
		out += static_cast<char>(u & 0xFF);
		out += static_cast<char>(u >> 8);
	}
	return out;
}

/* MD4 of bytes as an independent program computes it. */
std::string OpensslMd4(const std::string &bytes)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("in");
	qelo::test::WriteFile(path, bytes);
	std::string cmd = "openssl dgst -md4 -provider legacy -provider default -r '" + path + "'";
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "popen failed";
	char buf[128] = "";
	if (!std::fgets(buf, sizeof buf, p))
		buf[0] = '\0';
	pclose(p);
	std::string line = buf;
	std::string hex = line.substr(0, line.find(' '));
	for (auto &c : hex)
		c = static_cast<char>(toupper(c));
	return hex;
}

TEST(NtHash, PublishedVectors)
{
	struct Case {
		const char *password, *want;
	} cases[] = {
	        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
	        {"password", "8846F7EAEE8FB117AD06BDD830B7586C"},
	        {"Password", "A4F49C406510BDCAB6824EE7C30FD852"},
	        {"SecREt01", "CD06CA7C7E10C99B1D33B7485A2ED808"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.password);
		EXPECT_EQ(NtHash(c.password), c.want);
	}
}

TEST(NtHash, AgreesWithOpenssl)
{
	std::string a127(127, 'a');
	struct Case {
		const char *name;
		std::string password;
		std::string utf16;
	} cases[] = {
	        /* Two- and three-byte characters are one unit each. */
	        {"TwoAndThreeBytes", "caf\xC3\xA9 \xE2\x82\xAC", Utf16LE(u"caf\u00e9 \u20ac")},
	        /* Beyond the BMP: a surrogate pair, as clients hash it. */
	        {"SurrogatePair", "x\xF0\x9F\x98\x80y", Utf16LE(u"x\xD83D\xDE00y")},
	        /* Only 127 units enter the hash. */
	        {"Cut", a127 + "bcd", Utf16LE(std::u16string(127, u'a'))},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(NtHash(c.password), OpensslMd4(c.utf16));
	}
	EXPECT_EQ(NtHash(a127 + "b"), NtHash(a127));
	EXPECT_NE(NtHash(a127), NtHash(std::string(126, 'a')));
}

TEST(NtHash, RefusesWhatIsNotUtf8WithoutLoggingIt)
{
	/* syslog copies its lines to stderr, where the test reads them. */
	openlog("encoding_test", LOG_PERROR, LOG_USER);
	struct Case {
		const char *name, *password;
	} cases[] = {
	        {"OverlongNul", "se\xC0\x80"
	                        "cret"},
	        {"StrayContinuation", "se\x80"
	                              "cret"},
	        {"CutShort", "secret\xE2\x82"},
	        {"Surrogate", "se\xED\xA0\x80"
	                      "cret"},
	        {"BeyondUnicode", "se\xF4\x90\x80\x80"
	                          "cret"},
	        {"FiveBytes", "se\xF8\x88\x80\x80\x80"
	                      "cret"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		testing::internal::CaptureStderr();
		EXPECT_EQ(NtHash(c.password), "<" + std::to_string(ERR_BAD_PARAMETER) + ">");
		std::string log = testing::internal::GetCapturedStderr();
		EXPECT_NE(log.find("Bad UTF-8 character"), std::string::npos) << log;
		EXPECT_EQ(log.find("cret"), std::string::npos) << log;
	}
	closelog();
}

TEST(NtHash, BufferAndArguments)
{
	unsigned char out[16];
	EXPECT_EQ(QELOEncodingSmbMd4Hash("x", out, 15), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(QELOEncodingSmbMd4Hash(nullptr, out, 16), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELOEncodingSmbMd4Hash("x", nullptr, 16), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

std::string LmHash(const std::string &password)
{
	unsigned char out[16];
	if (QELOEncodingSmbLmHash(password.c_str(), out, sizeof out) != 0)
		return "<" + std::to_string(SLIBErrGet()) + ">";
	return Hex(out, sizeof out);
}

/* DES of "KGS!@#$%" under the key made from 7 bytes, by openssl. */
std::string OpensslLmHalf(const unsigned char *half)
{
	unsigned char key[8];
	uint64_t bits = 0;
	for (int i = 0; i < 7; i++)
		bits = bits << 8 | half[i];
	for (int i = 0; i < 8; i++)
		key[i] = static_cast<unsigned char>(((bits >> (49 - 7 * i)) & 0x7F) << 1);
	std::string cmd = "printf 'KGS!@#$%%' | openssl enc -des-ecb -nopad -provider legacy "
	                  "-provider default -K " +
	                  Hex(key, 8) + " | od -An -tx1 | tr -d ' \\n'";
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "popen failed";
	char buf[64] = "";
	if (!std::fgets(buf, sizeof buf, p))
		buf[0] = '\0';
	pclose(p);
	std::string hex = buf;
	for (auto &c : hex)
		c = static_cast<char>(toupper(c));
	return hex;
}

TEST(LmHash, PublishedVectorsAndOpenssl)
{
	QELO_RUN_IN_SANDBOX("base");
	struct Case {
		const char *password, *want;
	} cases[] = {
	        /* Two all-zero halves. */
	        {"", "AAD3B435B51404EEAAD3B435B51404EE"},
	        {"password", "E52CAC67419A9A224A3B108F3FA6CB6D"},
	        {"Password", "E52CAC67419A9A224A3B108F3FA6CB6D"},
	        {"SecREt01", "FF3750BCC2B22412C2265B23734E0DAC"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.password);
		EXPECT_EQ(LmHash(c.password), c.want);
	}
	/* Upper-cased, then in the Windows code page of "enu": 0xC9 for É. */
	const unsigned char cafe[14] = {'C', 'A', 'F', 0xC9};
	EXPECT_EQ(LmHash("caf\xC3\xA9"), OpensslLmHalf(cafe) + OpensslLmHalf(cafe + 7));
	/* Only 14 bytes count. */
	EXPECT_EQ(LmHash("abcdefghijklmn"), LmHash("ABCDEFGHIJKLMNopq"));
	EXPECT_NE(LmHash("abcdefghijklm"), LmHash("abcdefghijklmn"));
}

TEST(LmHash, Failures)
{
	QELO_RUN_IN_SANDBOX("base");
	unsigned char out[16];
	EXPECT_EQ(QELOEncodingSmbLmHash("x", out, 15), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(QELOEncodingSmbLmHash("x", nullptr, 16), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(LmHash(std::string(127, 'a')).size(), 32u);
	EXPECT_EQ(LmHash(std::string(128, 'a')), "<" + std::to_string(ERR_BUFFER_TOO_SMALL) + ">");

	/* Without a code page setting there is no LM hash, not even of "". */
	qelo::test::WriteFile("/etc/qeloinfo.conf", "hostname=\"x\"\n");
	EXPECT_EQ(QELOEncodingSmbLmHash("", out, 16), -1);
}

} // namespace

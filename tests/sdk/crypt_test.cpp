/* The string scrambler, against a reference written apart from it, and its
 * key settings. Runs in the sandbox: the key comes from "/etc/qeloinfo.conf". */
#include "qelo/crypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "slib/err.h"
#include "toolkit/paths.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

std::string Hex(const std::string &bytes)
{
	std::string out;
	char buf[3];
	for (unsigned char c : bytes) {
		std::snprintf(buf, sizeof buf, "%02X", c);
		out += buf;
	}
	return out;
}

/* The reference machine in perl, keyed by perl's own DES crypt. */
std::string Reference(const std::string &phrase, const std::string &salt, const std::string &in)
{
	std::string cmd = std::string(QELO_SOURCE_DIR) + "/tests/data/crypt/str_crypt_ref.pl '" +
	                  phrase + "' '" + salt + "' " + Hex(in);
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "popen failed";
	std::string out;
	char buf[1024];
	while (std::fgets(buf, sizeof buf, p))
		out += buf;
	pclose(p);
	if (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

/* Scrambles in, returning exactly n bytes (the input's length), or
 * "<code>" on failure; the byte after them must be zero. */
std::string Scramble(const std::string &in)
{
	std::string out(in.size() + 1, '\x55');
	if (QELOStrCrypt(in.c_str(), out.data(), static_cast<int>(out.size())) != 0)
		return "<" + std::to_string(SLIBErrGet()) + ">";
	EXPECT_EQ(out.back(), '\0');
	out.pop_back();
	return out;
}

void WriteConf(const std::string &path, const std::string &text)
{
	qelo::test::WriteFile(path, "codepage=\"enu\"\n" + text);
}

/* From outside: runs the current test inside a sandbox of the base
 * appliance, where it reads the passphrase, and checks that no line of its
 * log holds the passphrase. */
void ExpectNoPassphraseLogged()
{
	std::string log = qelo::test::RunInside({"base"});
	EXPECT_EQ(log.find("TORVA"), std::string::npos) << log;
}

TEST(StrCrypt, MatchesTheReferenceAndUnscrambles)
{
	if (!qelo::test::InSandbox())
		return ExpectNoPassphraseLogged();
	std::string long_text;
	for (int i = 0; i < 300; i++)
		long_text += static_cast<char>('!' + i % 90);
	for (const std::string &in :
	     {std::string("secret"), std::string("P@ss w0rd|x"), long_text}) {
		SCOPED_TRACE(in.substr(0, 20));
		std::string out = Scramble(in);
		ASSERT_EQ(out.size(), in.size());
		/* Positions past 255 use the second rotor turn: the reference
		 * checks the offsets over 300 bytes. */
		EXPECT_EQ(Hex(out), Reference("TORVA_4.8", "jV", in));
		for (size_t i = 0; i < in.size(); i++)
			EXPECT_NE(out[i], in[i]) << "position " << i;
		/* Calls do not depend on earlier ones. */
		EXPECT_EQ(Scramble(in), out);
		if (out.find('\0') == std::string::npos) {
			EXPECT_EQ(Scramble(out), in);
		}
	}
	EXPECT_EQ(Hex(Scramble("secret")), "FD9A31F909C6");
}

TEST(StrCrypt, OutputSizes)
{
	if (!qelo::test::InSandbox())
		return ExpectNoPassphraseLogged();
	char out[8];
	EXPECT_EQ(QELOStrCrypt("", out, 1), 0);
	EXPECT_EQ(out[0], '\0');
	struct Case {
		const char *in;
		int size, rc, code;
	} cases[] = {
	        {"", 0, -1, ERR_BUFFER_TOO_SMALL},
	        {"abcd", 4, -1, ERR_BUFFER_TOO_SMALL},
	        {"abcd", 5, 0, 0},
	        {nullptr, 8, -1, ERR_BAD_PARAMETER},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.size);
		SLIBErrSetCode(0);
		EXPECT_EQ(QELOStrCrypt(c.in, out, c.size), c.rc);
		EXPECT_EQ(SLIBErrGet(), c.code);
	}
	EXPECT_EQ(QELOStrCrypt("x", nullptr, 8), -1);
}

TEST(StrCrypt, KeySettings)
{
	if (!qelo::test::InSandbox())
		return ExpectNoPassphraseLogged();
	const std::string live = slib::kQeloInfo, defaults = slib::kQeloInfoDefaults;
	std::string factory = Scramble("secret");

	/* Only in the factory defaults: the same key. */
	WriteConf(live, "");
	EXPECT_EQ(Scramble("secret"), factory);

	/* The live settings come first. */
	WriteConf(live, "scramble_passphrase=\"other\"\nscramble_salt=\"ab\"\n");
	EXPECT_EQ(Hex(Scramble("secret")), Reference("other", "ab", "secret"));

	struct Case {
		const char *name, *live, *defaults;
		int code;
	} cases[] = {
	        {"Missing", "", "", ERR_NOT_FOUND},
	        {"NoSalt", "scramble_passphrase=\"TORVA_4.8\"\n", "", ERR_NOT_FOUND},
	        {"BadSalt", "scramble_passphrase=\"TORVA_4.8\"\nscramble_salt=\"j!\"\n", "",
	         ERR_BAD_RECORD},
	        {"LongSalt", "scramble_passphrase=\"TORVA_4.8\"\nscramble_salt=\"jVx\"\n", "",
	         ERR_BAD_RECORD},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteConf(live, c.live);
		WriteConf(defaults, c.defaults);
		char out[8] = "xxxxxxx";
		EXPECT_EQ(QELOStrCrypt("secret", out, sizeof out), -1);
		EXPECT_EQ(SLIBErrGet(), c.code);
		/* Never a result under some other key. */
		EXPECT_EQ(std::string(out, sizeof out), std::string(8, '\0'));
	}
}

} // namespace

/* System settings keys and the small readers: model, RAID support, code
 * page, Windows domain, DDNS accounts. Every test runs inside the sandbox. */
#include "qelo/conf.h"
#include "qelo/ddns.h"
#include "qelo/wins.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/err.h"
#include "slib/unicode.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

TEST(IsLumetModel, UniqueStringThenHardwareVersion)
{
	if (!InSandbox()) {
		Sandbox sb;
		std::filesystem::remove(sb.Host("/proc/sys/kernel/qelo_hw_version"));
		qelo::test::RunInside(sb);
		return;
	}
	/* Without the kernel's file only the unique string can tell. */
	WriteFile("/etc.defaults/qeloinfo.conf", "unique=abcdef\n");
	EXPECT_EQ(QELOIsLumetModel(), 0);
	WriteFile("/etc.defaults/qeloinfo.conf", "unique=abcdef_lumet\n");
	EXPECT_EQ(QELOIsLumetModel(), 1);

	const struct {
		const char *unique, *hw;
		int want;
	} cases[] = {
	        {"abcde", "X-lumet\n", 0}, /* too short: the hardware is not asked */
	        {"lumet", "X-lumet\n", 0},
	        {"sdkdebug_any", "QB-2200\n", 1},
	        {"SDKDEBUG_any", "QB-2200\n", 0},
	        {"qelorand_k4z_lumet", "QB-2200\n", 1},
	        {"abcdef", "X-lumet\n", 1},
	        {"abcdef", "-lumet\n", 1},
	        {"abcdef", "lumet\n", 0},
	        {"abcdef", "X-lumet", 0}, /* no line feed: its last character is cut all the same */
	        {"abcdef", "X-lumett", 1},
	        {"abcdef", "", 0},
	        {nullptr, "X-lumet\n", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.unique ? c.unique : "(none)") + " / " + c.hw);
		WriteFile("/etc.defaults/qeloinfo.conf",
		          c.unique ? std::string("unique=\"") + c.unique + "\"\n" : "x=1\n");
		WriteFile("/proc/sys/kernel/qelo_hw_version", c.hw);
		EXPECT_EQ(QELOIsLumetModel(), c.want);
	}
}

TEST(ConfSupportRaid, FirstThreeCharactersOfTheCommandsAnswer)
{
	QELO_RUN_IN_SANDBOX("base");
	const struct {
		const char *line;
		int want;
	} cases[] = {
	        {"supportraid=\"yes\"\n", 1},
	        {"supportraid=YES\n", 1},
	        {"supportraid=yes-no\n", 1},
	        {"supportraid=no\n", 0},
	        {"x=1\n", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		WriteFile("/etc.defaults/qeloinfo.conf", c.line);
		EXPECT_EQ(QELOConfSupportRaid(), c.want);
	}
}

TEST(INFOSetKeyValue, WritesQuotedKeyAndRefusesBrokenText)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile("/etc/qeloinfo.conf", "a=\"1\"\nb=2\na=3\n");
	ASSERT_EQ(QELOINFOSetKeyValue("a", "x y"), 0);
	ASSERT_EQ(QELOINFOSetKeyValue("c", "100%s"), 0);
	const std::string want = "a=\"x y\"\nb=2\nc=\"100%s\"\n";
	EXPECT_EQ(ReadFile("/etc/qeloinfo.conf"), want);

	/* A line feed would add a line of its own, a quote end the value; a
	 * key that no reader reads back as written is refused too. */
	const char *bad[][2] = {{"a", "1\neventtest=yes"},
	                        {"a", "1\" b=\"2"},
	                        {"a\nb", "1"},
	                        {"inj=ected", "1"},
	                        {"", "1"},
	                        {"a\rb", "1"},
	                        {"[s]", "1"},
	                        {"#x", "1"}};
	for (const auto &kv : bad) {
		EXPECT_EQ(QELOINFOSetKeyValue(kv[0], kv[1]), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELOINFOSetKeyValue(nullptr, "1"), -1);
	EXPECT_EQ(ReadFile("/etc/qeloinfo.conf"), want);
}

TEST(INFOSetKeyValue, NothingWrittenWhileAnotherProcessHoldsTheLock)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile("/etc/qeloinfo.conf", "a=1\n");
	ASSERT_EQ(system("mkdir -p /tmp/lock"), 0);
	/* flock(1) holds the settings lock from another process until it is
	 * stopped, long past the writer's wait even on a loaded machine. */
	pid_t holder = fork();
	ASSERT_GE(holder, 0);
	if (holder == 0) {
		execl("/usr/bin/flock", "flock", "-o", "-x", "/tmp/lock/lock_qeloinfo", "sleep",
		      "60", nullptr);
		_exit(127);
	}
	/* Until flock(1) holds it, a try of our own gets the lock. */
	for (int i = 0; i < 200 && system("flock -n /tmp/lock/lock_qeloinfo true") == 0; i++)
		usleep(50000);
	time_t start = time(nullptr);
	EXPECT_EQ(QELOINFOSetKeyValue("a", "2"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
	EXPECT_GE(time(nullptr) - start, 4);
	EXPECT_EQ(ReadFile("/etc/qeloinfo.conf"), "a=1\n");
	kill(holder, SIGTERM);
	waitpid(holder, nullptr, 0);
}

TEST(ConfCodePageGet, MediaServiceHasItsOwnKey)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile("/etc/qeloinfo.conf", "codepage=\"utf8\"\ncodepage_mediaservice=\"cht\"\n");
	int cp = -1;
	ASSERT_EQ(QELOConfCodePageGet(1, &cp), 0);
	EXPECT_EQ(cp, 0);
	ASSERT_EQ(QELOConfCodePageGet(4, &cp), 0);
	EXPECT_NE(cp, 0);
	EXPECT_EQ(cp, SLIBUnicodeCodepageValueParse(4, "cht"));

	cp = -7;
	WriteFile("/etc/qeloinfo.conf", "codepage=xyz\ncodepage_mediaservice=toolongvalue\n");
	EXPECT_EQ(QELOConfCodePageGet(1, &cp), -1);
	EXPECT_EQ(QELOConfCodePageGet(4, &cp), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
	WriteFile("/etc/qeloinfo.conf", "x=1\n");
	EXPECT_EQ(QELOConfCodePageGet(2, &cp), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	EXPECT_EQ(cp, -7);
	EXPECT_EQ(QELOConfCodePageGet(1, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(WinsQueryDomain, RealmOnlyForAds)
{
	QELO_RUN_IN_SANDBOX("base");
	const struct {
		const char *security;
		const char *answer;
		int is_domain;
	} cases[] = {
	        {"user", "WORKGROUP", 0},
	        {"domain", "WORKGROUP", 1},
	        {"ads", "EXAMPLE.REALM", 1},
	        {"ADS", "WORKGROUP", 0}, /* compared exactly */
	};
	WriteFile("/etc/qeloinfo.conf", "runsamba=\"YES\"\n");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.security);
		WriteFile("/usr/qelo/etc/smb.conf",
		          std::string("[global]\n\tworkgroup=WORKGROUP\n"
		                      "\trealm=EXAMPLE.REALM\n\tsecurity=") +
		                  c.security + "\n[share]\nsecurity=ads\n");
		char buf[8];
		std::memset(buf, 'x', sizeof(buf));
		int is_domain = -1, samba = -1;
		ASSERT_EQ(QELOWinsQueryDomain(buf, sizeof(buf), &is_domain, &samba), 0);
		/* Cut to the buffer, which is zero-filled to its end. */
		EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(c.answer, 7) + '\0');
		EXPECT_EQ(is_domain, c.is_domain);
		EXPECT_EQ(samba, 1);
	}

	WriteFile("/etc/qeloinfo.conf", "runsamba=no\n");
	char buf[32];
	int is_domain, samba = -1;
	ASSERT_EQ(QELOWinsQueryDomain(buf, sizeof(buf), &is_domain, &samba), 0);
	EXPECT_EQ(samba, 0);
	EXPECT_EQ(QELOWinsQueryDomain(buf, sizeof(buf), &is_domain, nullptr), 0);

	WriteFile("/usr/qelo/etc/smb.conf", "[global]\nsecurity=ads\nworkgroup=W\n");
	EXPECT_EQ(QELOWinsQueryDomain(buf, sizeof(buf), &is_domain, nullptr), -1);
	ASSERT_EQ(unlink("/usr/qelo/etc/smb.conf"), 0);
	EXPECT_EQ(QELOWinsQueryDomain(buf, sizeof(buf), &is_domain, nullptr), -1);
}

TEST(DDNSConfigGet, ProviderSection)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/etc/ddns.conf", "[DynDNS]\nhostname=box.example.org\nusername=100%s%n\n"
		                           "[Other]\nhostname=h\nusername=u\npasswd=secret-pw\n"
		                           "[Empty]\n");
		std::string log = qelo::test::RunInside(sb);
		EXPECT_NE(log.find("Failed to get by key passwd by name DynDNS at /etc/ddns.conf"),
		          std::string::npos)
		        << log;
		EXPECT_EQ(log.find("secret-pw"), std::string::npos);
		return;
	}
	QELODDNSINFO info;
	std::memset(&info, 0, sizeof(info));
	EXPECT_EQ(QELODDNSConfigGet("DynDNS", &info), -1);
	EXPECT_STREQ(info.szProvider, "DynDNS");
	EXPECT_STREQ(info.szHostname, "box.example.org");
	EXPECT_STREQ(info.szUsername, "100%s%n");
	EXPECT_STREQ(info.szPasswd, "");

	ASSERT_EQ(QELODDNSConfigGet("Other", &info), 1);
	EXPECT_STREQ(info.szPasswd, "secret-pw");

	QELODDNSINFO untouched;
	std::memset(&untouched, 0x5A, sizeof(untouched));
	for (const char *name : {"Empty", "Missing"}) {
		EXPECT_EQ(QELODDNSConfigGet(name, &untouched), 0);
		EXPECT_EQ(untouched.szProvider[0], 0x5A);
	}
	EXPECT_EQ(QELODDNSConfigGet(nullptr, &info), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

} // namespace

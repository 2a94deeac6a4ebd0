/* Notification mail: settings, the SMTP record, template sections and
 * placeholders, and delivery through the stand-in's mail library to a real
 * SMTP server (aiosmtpd, started once for the ServedMail cases), whose
 * saved messages Python's email package reads. Every test runs inside the
 * sandbox. */
#include "qelo/mail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/err.h"
#include "slib/hash.h"
#include "support/command.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

namespace fs = std::filesystem;

constexpr char kBox[] = "/var/mail/box";
constexpr char kTemplate[] = "/usr/qelo/qeloman/webman/texts/enu/mails";
constexpr char kEventLog[] = "/var/log/qelosys.log";

std::string Events()
{
	return qelo::test::CommandOutput("python3 " QELO_SOURCE_DIR "/tests/sdk/eventlog_ring.py " +
	                                 std::string(kEventLog));
}

struct HashHolder {
	PSLIBSZHASH p = SLIBSzHashAlloc(512);
	~HashHolder() { SLIBSzHashFree(p); }
};

/* ---- settings and the SMTP record ---- */

TEST(MailGet, SettingsDefaultsAndUnreadableKeys)
{
	QELO_RUN_IN_SANDBOX("base");
	const struct {
		const char *conf;
		int port, auth, ssl;
	} cases[] = {
	        {"", 25, 0, 0},
	        {"eventport=\"0\"\n", 25, 0, 0},
	        {"eventport=\"abc\"\n", 25, 0, 0},
	        {"eventport=\"2525\"\neventauth=\"YES\"\neventusessl=\"yes\"\n", 2525, 1, 1},
	        {"eventauth=\"no\"\neventusessl=\"true\"\n", 25, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.conf);
		WriteFile("/etc/qeloinfo.conf",
		          std::string("eventsmtp=\"mx\"\neventuser=\"u\"\n"
		                      "eventpass=\"p\"\neventmail1=\"a@x\"\n") +
		                  c.conf);
		QELOMAILINFO info;
		ASSERT_EQ(QELOMailGet(&info), 0);
		EXPECT_STREQ(info.szServer, "mx");
		EXPECT_EQ(info.iPort, c.port);
		EXPECT_EQ(info.fAuth, c.auth);
		EXPECT_EQ(info.fSSL, c.ssl);
		EXPECT_STREQ(info.szUser, "u");
		EXPECT_STREQ(info.szPass, "p");
		EXPECT_STREQ(info.szMail1, "a@x");
		EXPECT_STREQ(info.szMail2, "");
		QELOMailFree(&info);
		EXPECT_EQ(info.szServer, nullptr);
	}
	/* A value that does not fit its 256 bytes cannot be read. */
	WriteFile("/etc/qeloinfo.conf", "eventsmtp=\"" + std::string(300, 'm') + "\"\n");
	QELOMAILINFO info;
	EXPECT_EQ(QELOMailGet(&info), -1);
	EXPECT_EQ(info.szServer, nullptr);
	EXPECT_EQ(QELOMailGet(nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

void FreeNodes(QELOSMTPADDR *a)
{
	while (a) {
		QELOSMTPADDR *next = a->pNext;
		free(a->szName);
		free(a->szAddr);
		free(a);
		a = next;
	}
}

std::string Addrs(const QELOSMTPADDR *a)
{
	std::string out;
	for (; a; a = a->pNext)
		out += std::string(a->szAddr ? a->szAddr : "(none)") + ";";
	return out;
}

TEST(MailFillSmtpStruct, SenderAndRecipientOrder)
{
	const struct {
		const char *mail1, *mail2, *to, *from, *rcpts;
		int auth;
	} cases[] = {
	        {"first@x", "second@x", nullptr, "first@x;", "second@x;first@x;", 1},
	        {"first@x", "", nullptr, "first@x;", "first@x;", 0},
	        {"first@x", "second@x", "arg@x", "first@x;", "arg@x;", 0},
	        {"", "second@x", "arg@x", "arg@x;", "arg@x;", 0},
	        {"", "second@x", nullptr, "(none);", "(none);", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.mail1) + "/" + c.mail2);
		QELOMAILINFO info = {const_cast<char *>("mx"),
		                     587,
		                     c.auth,
		                     const_cast<char *>("u"),
		                     const_cast<char *>("p"),
		                     1,
		                     const_cast<char *>(c.mail1),
		                     const_cast<char *>(c.mail2)};
		QELOSMTP smtp;
		ASSERT_EQ(QELOMailFillSmtpStruct(&smtp, &info, "box - Co", c.to), 0);
		EXPECT_STREQ(smtp.szServer, "mx");
		EXPECT_EQ(smtp.iPort, 587);
		EXPECT_EQ(smtp.fSSL, 1);
		EXPECT_EQ(smtp.szUser != nullptr, c.auth == 1);
		EXPECT_STREQ(smtp.pFrom->szName, "box - Co");
		EXPECT_EQ(Addrs(smtp.pFrom), c.from);
		EXPECT_EQ(Addrs(smtp.pTo), c.rcpts);
		EXPECT_EQ(smtp.pReserved1, nullptr);
		free(smtp.szServer);
		free(smtp.szUser);
		free(smtp.szPass);
		FreeNodes(smtp.pTo);
		FreeNodes(smtp.pFrom);
	}
	QELOMAILINFO empty = {};
	empty.szServer = const_cast<char *>("");
	QELOSMTP smtp;
	EXPECT_EQ(QELOMailFillSmtpStruct(&smtp, &empty, "s", nullptr), -1);
	EXPECT_EQ(QELOMailFillSmtpStruct(nullptr, &empty, "s", nullptr), -1);
}

/* ---- templates and placeholders ---- */

TEST(MailReadByTagAndConvert, SectionsAndBuiltInPlaceholders)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/interfaces", "eth0\neth1\n");
		RunInside(sb);
		return;
	}
	ASSERT_EQ(system("ip addr add 192.0.2.10/24 dev eth0 && ip addr add 198.51.100.7/24 dev "
	                 "eth1"),
	          0);
	WriteFile("/etc/qeloinfo.conf", "admin_port=\"5001\"\nddns_update=\"YES\"\n"
	                                "ddns_select=\"Dyn\"\n");
	WriteFile("/etc/ddns.conf", "[Dyn]\nhostname=nas.example.net\nusername=a\npasswd=b\n");
	WriteFile("/etc.defaults/qeloinfo.conf", "mailfrom=\"Storage Co\"\n");
	fs::create_directories(fs::path(kTemplate).parent_path());
	WriteFile(kTemplate, "[Other]\r\nSubject: no\r\n[AutoBlockAdd]   \r\n"
	                     "Subject: Blocked %CLIENT_IP% \t\r\n\r\n"
	                     "%COMPANY_NAME% on %HOSTNAME%: %CLIENT_IP%\n"
	                     "ip=%IP_ADDR% url=%HTTP_URL%\n"
	                     "at %DATE% %TIME% %UNKNOWN%\n"
	                     "[autoblockadd]\nSubject: lower\n");
	HashHolder hash;
	SLIBSzHashSetValue(&hash.p, "%CLIENT_IP%", "10.1.2.3");
	SLIBSzHashSetValue(&hash.p, "%HOSTNAME%", "overwritten");
	char subject[512], body[4096];
	ASSERT_EQ(QELOMailReadByTagAndConvert("enu", "AutoBlockAdd", subject, sizeof subject, body,
	                                      sizeof body, &hash.p),
	          0);
	EXPECT_STREQ(subject, " Blocked 10.1.2.3");
	std::string want_head = "Storage Co on qelobox: 10.1.2.3\n"
	                        "ip=192.0.2.10, 198.51.100.7 url=http://192.0.2.10:5001/, "
	                        "http://198.51.100.7:5001/, http://nas.example.net:5001/\nat ";
	EXPECT_EQ(std::string(body).substr(0, want_head.size()), want_head);
	std::string when = std::string(body).substr(want_head.size());
	for (char &ch : when)
		if (ch >= '0' && ch <= '9')
			ch = 'd';
	EXPECT_EQ(when, "dddd/dd/dd dd:dd:dd %UNKNOWN%\n") << body;

	/* Cut to the buffers; without a hash of the caller's, one of its own. */
	char small_subject[6], small_body[8];
	ASSERT_EQ(QELOMailReadByTagAndConvert("enu", "Other", small_subject, sizeof small_subject,
	                                      small_body, sizeof small_body, nullptr),
	          0);
	EXPECT_STREQ(small_subject, " no");
	EXPECT_STREQ(small_body, "");

	/* No address and DDNS off; "mailfrom" empty, then unreadable. */
	ASSERT_EQ(system("ip addr flush dev eth0 && ip addr flush dev eth1"), 0);
	WriteFile("/etc/qeloinfo.conf", "ddns_update=\"no\"\n");
	WriteFile(kTemplate, "[T]\nSubject:[%COMPANY_NAME%]\nip=[%IP_ADDR%] url=[%HTTP_URL%]\n");
	const struct {
		const char *defaults, *company;
	} companies[] = {{"mailfrom=\"\"\n", ""}, {nullptr, "Ostrabox"}};
	for (const auto &c : companies) {
		if (c.defaults)
			WriteFile("/etc.defaults/qeloinfo.conf", c.defaults);
		else
			fs::remove("/etc.defaults/qeloinfo.conf");
		ASSERT_EQ(QELOMailReadByTagAndConvert("enu", "T", subject, sizeof subject, body,
		                                      sizeof body, nullptr),
		          0);
		EXPECT_EQ(std::string(subject), "[" + std::string(c.company) + "]");
		EXPECT_STREQ(body, "ip=[] url=[]\n");
	}
	/* The working files are gone. */
	for (const auto &e : fs::directory_iterator("/tmp"))
		EXPECT_EQ(e.path().filename().string().rfind("tempmail", 0), std::string::npos)
		        << e.path();
}

TEST(MailTrimTail, CutsLineEndsAndBlanks)
{
	const char *cases[][2] = {
	        {"a b \t\r\n", "a b"}, {"\r\n", ""}, {"x", "x"}, {" x", " x"}, {"", ""}};
	for (const auto &c : cases) {
		std::string line = c[0];
		QELOMailTrimTail(line.data());
		EXPECT_STREQ(line.c_str(), c[1]);
	}
}

/* ---- delivery to a real SMTP server ---- */

/* Starts aiosmtpd on port 25 of the sandbox's loopback, saving to a
 * Maildir, and runs the ServedMail cases against it. */
TEST(MailServer, DeliveryCasesAgainstOneServer)
{
	ASSERT_FALSE(InSandbox());
	Sandbox sb;
	std::string self = fs::read_symlink("/proc/self/exe").string();
	const char *script = R"(mkdir -p /var/mail/box/new /var/mail/box/cur /var/mail/box/tmp
/usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:25 -c aiosmtpd.handlers.Mailbox /var/mail/box &
server=$!
for i in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/25) 2>/dev/null && break; sleep 0.1; done
"$1" --gtest_filter='ServedMail.*'
rc=$?
kill $server
wait $server 2>/dev/null
exit $rc)";
	auto r = sb.Run({"/bin/bash", "-c", script, "bash", self});
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
	/* The password is never logged. */
	EXPECT_EQ(sb.Syslog().find("s3cret"), std::string::npos);
}

class ServedMail : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!InSandbox())
			GTEST_SKIP() << "runs inside MailServer.DeliveryCasesAgainstOneServer";
		unsetenv("USERNAME");
		for (const char *sub : {"new", "cur"}) {
			std::error_code ec;
			for (const auto &e :
			     fs::directory_iterator(std::string(kBox) + "/" + sub, ec))
				fs::remove(e.path());
		}
		fs::remove(kEventLog);
		fs::remove("/sim/smtp.journal");
		fs::remove("/sim/smtp.conf");
		WriteFile("/etc.defaults/qeloinfo.conf", "mailfrom=\"Storage Co\"\n");
		fs::create_directories(fs::path(kTemplate).parent_path());
		WriteFile(kTemplate, "[AutoBlockAdd]\n"
		                     "Subject: Blocked %CLIENT_IP%\n"
		                     "Dear %COMPANY_NAME% user,\n"
		                     "%CLIENT_IP% was blocked on %HOSTNAME%.\n"
		                     "[autoblockadd]\nSubject: lower case\nx\n");
	}
	static void Settings(const std::string &extra)
	{
		WriteFile("/etc/qeloinfo.conf", "eventsmtp=\"127.0.0.1\"\neventuser=\"admin\"\n"
		                                "eventpass=\"s3cret\"\n" +
		                                        extra);
	}
	/* Sends and waits until the mail's process has ended. */
	static void Send(const char *tag, const char *client_ip = "10.1.2.3")
	{
		HashHolder hash;
		SLIBSzHashSetValue(&hash.p, "%CLIENT_IP%", client_ip);
		QELOMailSendMessage(tag, &hash.p);
		/* The caller keeps no child: the first one is reaped already. */
		EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
		qelo::test::WaitForOtherInstances();
	}
	static std::string Box()
	{
		return qelo::test::CommandOutput("/usr/bin/python3 " QELO_SOURCE_DIR
		                                 "/tests/sdk/mail_read.py " +
		                                 std::string(kBox));
	}
};

TEST_F(ServedMail, AutoBlockAddIsDelivered)
{
	Settings("eventmail1=\"admin@example.com\"\neventmail2=\"second@example.com\"\n");
	Send("AutoBlockAdd");
	EXPECT_EQ(Box(), "count: 1\n"
	                 "from: qelobox - Storage Co <admin@example.com>\n"
	                 "envelope: admin@example.com -> second@example.com, admin@example.com\n"
	                 "subject: [ Blocked 10.1.2.3]\n"
	                 "type: text/plain; charset=utf-8; 8bit\n"
	                 "Dear Storage Co user,\n"
	                 "10.1.2.3 was blocked on qelobox.\n");
	EXPECT_EQ(ReadFile("/sim/smtp.journal"),
	          "send server=127.0.0.1 port=25 auth=0 user= ssl=0 from=admin@example.com "
	          "to=second@example.com,admin@example.com -> 0\n");

	/* A sender's name beyond ASCII comes through as its characters. */
	SetUp();
	WriteFile("/etc.defaults/qeloinfo.conf", "mailfrom=\"Soci\xc3\xa9t\xc3\xa9 \xc3\x84\"\n");
	Send("AutoBlockAdd");
	EXPECT_NE(
	        Box().find("from: qelobox - Soci\xc3\xa9t\xc3\xa9 \xc3\x84 <admin@example.com>\n"),
	        std::string::npos)
	        << Box();

	/* A subject far beyond the old field keeps its whole encoding. */
	std::string long_ip;
	for (int i = 0; i < 200; i++)
		long_ip += "\xc3\xa9";
	SetUp();
	Send("AutoBlockAdd", long_ip.c_str());
	EXPECT_NE(Box().find("subject: [ Blocked " + long_ip + "]\n"), std::string::npos) << Box();
}

TEST_F(ServedMail, PortsAndAddresses)
{
	const struct {
		const char *conf, *journal, *envelope;
	} cases[] = {
	        {"eventport=\"0\"\neventmail1=\"a@example.com\"\n", "port=25",
	         "a@example.com -> a@example.com"},
	        {"eventport=\"abc\"\neventmail1=\"a@example.com\"\neventmail2=\"b@example.com\"\n",
	         "port=25", "a@example.com -> b@example.com, a@example.com"},
	        {"eventmail2=\"b@example.com\"\n", nullptr, nullptr},
	        {"eventmail1=\"\"\n", nullptr, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.conf);
		SetUp();
		Settings(c.conf);
		Send("AutoBlockAdd");
		std::string box = Box();
		if (!c.envelope) {
			EXPECT_EQ(box, "count: 0\n");
			EXPECT_FALSE(fs::exists("/sim/smtp.journal"));
			EXPECT_FALSE(fs::exists(kEventLog));
			continue;
		}
		EXPECT_NE(box.find(std::string("envelope: ") + c.envelope + "\n"),
		          std::string::npos)
		        << box;
		EXPECT_NE(ReadFile("/sim/smtp.journal").find(c.journal), std::string::npos);
	}
}

TEST_F(ServedMail, FailuresRaiseTheCallbackEvent)
{
	const struct {
		const char *conf, *tag, *fail, *reason;
	} cases[] = {
	        /* Section names compare with case. */
	        {"", "AutoblockAdd", nullptr, "Failed to found mail tag"},
	        {"maillang=\"ger\"\n", "AutoBlockAdd", nullptr, "Failed to found mail tag"},
	        {"", "AutoBlockAdd", "fail=550 mailbox unavailable\n", "550 mailbox unavailable"},
	        {"eventport=\"2526\"\n", "AutoBlockAdd", nullptr, "Couldn't connect to server"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.reason);
		SetUp();
		Settings(std::string("eventmail1=\"a@example.com\"\n") + c.conf);
		if (c.fail)
			WriteFile("/sim/smtp.conf", c.fail);
		Send(c.tag);
		EXPECT_EQ(Box(), "count: 0\n");
		EXPECT_NE(Events().find(std::string(" 3 0x11100800 ") +
		                        program_invocation_short_name + " admin " + c.reason +
		                        "| | | \n"),
		          std::string::npos)
		        << Events();
	}
}

} // namespace

/* The download manager's settings and its scheduler's signal. */
#include "qelo/tidemill.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/daemon.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RecordingDaemon;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kPidFile[] = "/var/run/scheduler.pid";

QELOTIDEMILLINFO Sample()
{
	QELOTIDEMILLINFO r;
	std::memset(&r, 0, sizeof(r));
	r.fEnabled = 1;
	std::strcpy(r.szWhen, "0-23");
	r.iOrder = 2;
	r.iUlRate = 50;
	r.iDlRate = -1;
	r.iStartPort = 16881;
	r.iEndPort = 16889;
	r.iSeedingRatio = 150;
	r.iSeedingInterval = 30;
	r.fDHT = 7;
	r.iBtEncrypt = QELO_TIDEMILL_BTENCRYPT_ALWAYS;
	std::strcpy(r.szNzbServer, "news.example.net");
	r.uNzbPort = 65535;
	std::strcpy(r.szNzbPassword, "pa ss");
	return r;
}

TEST(TidemillInfoSet, KeysInOrderThenTheSchedulerRereads)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kInfo, "hostname=\"box\"\ndownload_btencrypt=\"auto\"\n");
		RunInside(sb);
		return;
	}
	RecordingDaemon scheduler(kPidFile);
	QELOTIDEMILLINFO r = Sample();
	ASSERT_EQ(QELOTidemillInfoSet(&r), 0);
	EXPECT_EQ(QELOTidemillSchedulerSignal(SIGUSR1), 0);
	EXPECT_EQ(scheduler.Signals(), (std::vector<int>{SIGHUP, SIGUSR1}));

	/* An existing key keeps its place; the others follow in the fixed order. */
	const char *want = "hostname=\"box\"\n"
	                   "download_btencrypt=\"always\"\n"
	                   "download_enabled=\"yes\"\n"
	                   "download_order=\"request\"\n"
	                   "download_when=\"0-23\"\n"
	                   "download_ul_rate=\"50\"\n"
	                   "download_dl_rate=\"-1\"\n"
	                   "download_start_port=\"16881\"\n"
	                   "download_end_port=\"16889\"\n"
	                   "download_port_map_enabled=\"no\"\n"
	                   "download_seeding_interval=\"30\"\n"
	                   "download_seeding_ratio=\"150\"\n"
	                   "download_enable_dht=\"yes\"\n"
	                   "download_dhtport=\"0\"\n"
	                   "download_btmaxpeers=\"0\"\n"
	                   "download_enable_amule=\"no\"\n"
	                   "download_amule_ul_rate=\"0\"\n"
	                   "download_amule_dl_rate=\"0\"\n"
	                   "download_amule_tcp_port=\"0\"\n"
	                   "download_amule_udp_port=\"0\"\n"
	                   "download_amule_max_conn=\"0\"\n"
	                   "download_amule_auto_connect=\"0\"\n"
	                   "download_amule_enable_obfuscation=\"0\"\n"
	                   "download_amule_outgoing_obfuscation=\"0\"\n"
	                   "download_amule_only_obfuscation=\"0\"\n"
	                   "download_amule_auto_update_server=\"0\"\n"
	                   "download_maxtasks=\"0\"\n"
	                   "download_nzb_server=\"news.example.net\"\n"
	                   "download_nzb_port=\"65535\"\n"
	                   "download_nzb_auth=\"no\"\n"
	                   "download_nzb_user=\"\"\n"
	                   "download_nzb_password=\"pa ss\"\n"
	                   "download_nzb_numconn=\"0\"\n"
	                   "download_ftpmax_enable=\"no\"\n"
	                   "download_ftpmax=\"0\"\n"
	                   "download_email_notification=\"0\"\n"
	                   "download_rapidshare_user=\"\"\n"
	                   "download_rapidshare_password=\"\"\n";
	EXPECT_EQ(ReadFile(kInfo), want);

	r.iOrder = 1;
	r.iBtEncrypt = QELO_TIDEMILL_BTENCRYPT_DISABLE;
	ASSERT_EQ(QELOTidemillInfoSet(&r), 0);
	std::string now = ReadFile(kInfo);
	EXPECT_NE(now.find("download_order=\"user\"\n"), std::string::npos);
	EXPECT_NE(now.find("download_btencrypt=\"disable\"\n"), std::string::npos);
}

/* A bad record is refused whole: no key is written, no signal is sent. */
TEST(TidemillInfoSet, BadRecordWritesNothing)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kInfo, "download_order=\"user\"\n");
		RunInside(sb);
		EXPECT_EQ(sb.Read(kInfo), "download_order=\"user\"\n");
		return;
	}
	RecordingDaemon scheduler(kPidFile);
	const struct {
		const char *what;
		void (*spoil)(QELOTIDEMILLINFO *);
	} cases[] = {
	        {"encryption 3", [](QELOTIDEMILLINFO *r) { r->iBtEncrypt = 3; }},
	        {"encryption -1", [](QELOTIDEMILLINFO *r) { r->iBtEncrypt = -1; }},
	        {"unterminated", [](QELOTIDEMILLINFO *r) { std::memset(r->szWhen, 'x', 12); }},
	        {"line feed", [](QELOTIDEMILLINFO *r) { std::strcpy(r->szNzbUser, "a\nb=c"); }},
	        {"double quote",
	         [](QELOTIDEMILLINFO *r) { std::strcpy(r->szRapidsharePassword, "p\"w"); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		QELOTIDEMILLINFO r = Sample();
		c.spoil(&r);
		SLIBErrSetCode(0);
		EXPECT_EQ(QELOTidemillInfoSet(&r), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELOTidemillInfoSet(nullptr), -1);
	EXPECT_TRUE(scheduler.Signals().empty());
}

TEST(TidemillSchedulerSignal, PidFiles)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunInside(sb);
		std::string log = sb.Syslog();
		/* Only the empty pid file made the setter log. */
		size_t first = log.find("Failed to hup scheduled.");
		EXPECT_NE(first, std::string::npos) << log;
		EXPECT_EQ(log.find("Failed to hup scheduled.", first + 1), std::string::npos)
		        << log;
		EXPECT_NE(log.find("Failed to open scheduler pid."), std::string::npos) << log;
		return;
	}
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	int status;
	ASSERT_EQ(waitpid(gone, &status, 0), gone);
	const struct {
		const char *what;
		const char *pid; /* nullptr: no pid file */
		int rc;
	} cases[] = {
	        {"no scheduler", nullptr, 0}, {"empty", "", -1},
	        {"init", "1\n", 0},           {"zero", "0\n", 0},
	        {"negative", "-1\n", 0},      {"not a number", "scheduler\n", 0},
	        {"gone", nullptr, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		(void) unlink(kPidFile);
		if (c.pid)
			WriteFile(kPidFile, c.pid);
		if (std::strcmp(c.what, "gone") == 0)
			WriteFile(kPidFile, std::to_string(gone) + "\n");
		EXPECT_EQ(QELOTidemillSchedulerSignal(SIGHUP), c.rc);
		/* The setter reports a failed signal only in the log. */
		QELOTIDEMILLINFO r = Sample();
		EXPECT_EQ(QELOTidemillInfoSet(&r), 0);
	}
	/* A pid file that cannot be read. */
	(void) unlink(kPidFile);
	ASSERT_EQ(mkdir(kPidFile, 0755), 0);
	EXPECT_EQ(QELOTidemillSchedulerSignal(SIGHUP), -1);
	ASSERT_EQ(rmdir(kPidFile), 0);
	ASSERT_EQ(symlink("/nonexistent-dir/x", kPidFile), 0);
	EXPECT_EQ(QELOTidemillSchedulerSignal(SIGHUP), 0);
	(void) unlink(kPidFile);
	ASSERT_EQ(symlink(kPidFile, kPidFile), 0); /* a loop: opening fails with ELOOP */
	EXPECT_EQ(QELOTidemillSchedulerSignal(SIGHUP), -1);
	(void) unlink(kPidFile);
}

} // namespace

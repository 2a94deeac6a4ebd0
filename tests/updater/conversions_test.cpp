/* The configuration stage's share, FTP and network conversions, run through
 * the stage in the sandbox with only their flag raised: the rewritten share
 * settings judged by testparm, the moved deny lines by tcpdmatch and the
 * blocked addresses by a reader of the deny file, the bond by the files the
 * network start reads. */
#include "updt/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/lock.h"
#include "support/command.h"
#include "support/daemon.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::TempDir;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::Not;

constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kSmbConf[] = "/usr/qelo/etc/smb.conf";
constexpr char kHostsDeny[] = "/etc/hosts.deny";
constexpr char kJournal[] = "/sim/programs.journal";

/* The stage with only *flag raised; its result must be 0 (none of these
 * steps decides it). */
void StageWith(int *flag)
{
	*flag = 1;
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	*flag = 0;
}

constexpr char kShares[] = "[global]\n"
                           "\tworkgroup=WORKGROUP\n"
                           "[public]\n"
                           "\tpath=/volume1/public\n"
                           "\tftp write only=yes\n"
                           "[music]\n"
                           "\tpath=/volume1/music\n"
                           "\tftp write only = no\n"
                           "[video]\n"
                           "; ftp write only is on: yes\n"
                           "\tpath=/volume1/video\n"
                           "\tftp write only=YES\n";
constexpr char kSharesAfter[] = "[global]\n"
                                "\tworkgroup=WORKGROUP\n"
                                "[public]\n"
                                "\tpath=/volume1/public\n"
                                "\tftp disable list=yes\n"
                                "\tftp disable modify=yes\n"
                                "\tftp disable download=yes\n"
                                "[music]\n"
                                "\tpath=/volume1/music\n"
                                "[video]\n"
                                "\tftp disable list=yes\n"
                                "\tftp disable modify=yes\n"
                                "\tftp disable download=yes\n"
                                "\tpath=/volume1/video\n";

TEST(FtpWriteOnly, OptionBecomesTheThreeDisableOptions)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kSmbConf, kShares);
		RunInside(sb);
		EXPECT_EQ(sb.Read(kSmbConf), kSharesAfter);
		EXPECT_FALSE(sb.Exists("/usr/qelo/etc/smb.conf.tmp"));
		/* Samba's own reader takes every share, with the new options as
		 * option lines of the sections they stand in. */
		std::string judged = CommandOutput("testparm -s " + sb.Host(kSmbConf) + " 2>&1");
		EXPECT_THAT(judged, HasSubstr("Loaded services file OK."));
		for (const char *share : {"[public]", "[music]", "[video]"})
			EXPECT_THAT(judged, HasSubstr(share));
		EXPECT_THAT(judged, Not(HasSubstr("ftp write only")));
		EXPECT_THAT(sb.Syslog(), Not(HasSubstr("Failed to convert FTP write only flag")));
		return;
	}
	StageWith(&gfConvertFTPWriteOnly);
}

/* A rewrite that cannot be completed keeps the old file: a full disk, a
 * missing file. */
TEST(FtpWriteOnly, FailureKeepsTheSharesSettings)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kSmbConf, kShares);
		RunInside(sb);
		EXPECT_EQ(sb.Read(kSmbConf), kShares);
		EXPECT_FALSE(sb.Exists("/usr/qelo/etc/smb.conf.tmp"));
		std::string log = sb.Syslog();
		EXPECT_THAT(log,
		            HasSubstr("Failed to rewrite /usr/qelo/etc/smb.conf (File too large)"));
		EXPECT_THAT(log, HasSubstr("Failed to open /usr/qelo/etc/smb.conf (No such file"));
		EXPECT_THAT(log, HasSubstr("Failed to convert FTP write only flag"));
		return;
	}
	/* Room for the first lines only. */
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(40, [] {
		gfConvertFTPWriteOnly = 1;
		return UPDTUpdateConfig() == 0 && ConvertFTPWriteOnlyFlag() == -1;
	}));
	std::string kept = ReadFile(kSmbConf);
	ASSERT_EQ(rename(kSmbConf, "/usr/qelo/etc/smb.conf.keep"), 0);
	EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
	ASSERT_EQ(rename("/usr/qelo/etc/smb.conf.keep", kSmbConf), 0);
	EXPECT_EQ(ReadFile(kSmbConf), kept);
}

/* The share store's dump writes the same fixed sibling under the share lock:
 * the conversion waits for a dump under way and converts what it wrote,
 * instead of being overwritten by it or renaming its half-written sibling. */
TEST(FtpWriteOnly, WaitsForTheShareLock)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kSmbConf, kShares);
		RunInside(sb);
		return;
	}
	constexpr char kDumped[] = "[global]\n"
	                           "\tworkgroup=WORKGROUP\n"
	                           "[music]\n"
	                           "\tftp write only=yes\n";
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		if (ErrSLIBFileLock(lock_smb | LOCK_EX | LOCK_NB, 5) != 0 ||
		    write(ready[1], "r", 1) != 1)
			_exit(1);
		if (!qelo::test::WaitsForALock(getppid()))
			_exit(2);
		FILE *dump = fopen("/usr/qelo/etc/smb.conf.dump", "w");
		bool ok = dump && fputs(kDumped, dump) >= 0 && fclose(dump) == 0 &&
		          rename("/usr/qelo/etc/smb.conf.dump", kSmbConf) == 0;
		_exit(ErrSLIBFileUnlock(lock_smb) == 0 && ok ? 0 : 1);
	}
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	EXPECT_EQ(ConvertFTPWriteOnlyFlag(), 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_EQ(status, 0) << "the dump failed, or the conversion did not wait for its lock";
	EXPECT_EQ(ReadFile(kSmbConf), "[global]\n"
	                              "\tworkgroup=WORKGROUP\n"
	                              "[music]\n"
	                              "\tftp disable list=yes\n"
	                              "\tftp disable modify=yes\n"
	                              "\tftp disable download=yes\n");
	close(ready[0]);
	close(ready[1]);
}

/* What the TCP wrappers decide for an FTP client under a deny file. */
std::string FtpAccess(const std::string &deny, const char *client)
{
	TempDir dir;
	WriteFile(dir.Path("hosts.deny"), deny);
	WriteFile(dir.Path("hosts.allow"), "");
	std::string out = CommandOutput("cd " + dir.path() + " && tcpdmatch -d ftpd " + client +
	                                " 2>&1 | grep '^access:'");
	if (out.find("denied") != std::string::npos)
		return "denied";
	return out.find("granted") != std::string::npos ? "granted" : out;
}

/* The records of the deny file, "address" a line, as a reader decodes them. */
std::string Blocked(const std::string &path)
{
	return CommandOutput("python3 -c 'import socket, sys\n"
	                     "d = open(sys.argv[1], \"rb\").read()\n"
	                     "for i in range(0, len(d) - len(d) % 8, 8):\n"
	                     "    print(socket.inet_ntoa(d[i + 4:i + 8]))' " +
	                     path);
}

constexpr char kDenyLines[] = "# refused hosts\n"
                              "ALL: 10.0.0.9\n"
                              "ftpd: 192.168.1.7\n"
                              "sshd: 172.16.0.5\n";

/* The settings as left, the deny file's lines and the blocked addresses. */
TEST(FtpBlockIP, AddressesMoveIntoAutoBlocking)
{
	struct Case {
		const char *what, *settings, *deny;
		const char *want_settings; /* nullptr: unchanged */
		const char *want_blocked, *want_deny;
		bool signalled;
	} cases[] = {
	        {"auto-deny on", "hostname=\"box\"\nftpipautodeny=\"Yes\"\n", kDenyLines,
	         "hostname=\"box\"\nautoblock_attempts=\"5\"\nautoblock_attempt_min=\"10\"\n",
	         "10.0.0.9\n172.16.0.5\n192.168.1.7\n", "# refused hosts\n", true},
	        {"auto-deny off", "hostname=\"box\"\nftpipautodeny=\"no\"\n", kDenyLines,
	         "hostname=\"box\"\n", "10.0.0.9\n172.16.0.5\n192.168.1.7\n", "# refused hosts\n",
	         false},
	        /* A network stays a rule of the wrappers; "010.0.0.11" names no
	         * client to them, and a plain parser would block 8.0.0.11. */
	        {"other rules", "hostname=\"box\"\n",
	         "ftpd: 192.168.1.\nftpd: 010.0.0.11\nftpd: 10.0.0.9\n", "hostname=\"box\"\n",
	         "10.0.0.9\n", "ftpd: 192.168.1.\nftpd: 010.0.0.11\n", false},
	        {"no address", "ftpipautodeny=\"yes\"\n",
	         "# nothing refused\nALL: not-an-address\n", nullptr, "", nullptr, false},
	};
	if (!InSandbox()) {
		for (const auto &c : cases) {
			SCOPED_TRACE(c.what);
			Sandbox sb;
			sb.Write(kInfo, c.settings);
			sb.Write(kHostsDeny, c.deny);
			sb.Write("/sim/case", c.what);
			RunInside(sb);
			std::string settings = sb.Read(kInfo);
			if (!c.want_settings) {
				EXPECT_EQ(settings, c.settings);
				EXPECT_EQ(sb.Read(kHostsDeny), c.deny);
				EXPECT_FALSE(sb.Exists("/etc/qeloIPs.deny"));
				continue;
			}
			EXPECT_EQ(settings.find("ftpipautodeny"), std::string::npos) << settings;
			for (std::string line; const char &ch : std::string(c.want_settings)) {
				line += ch;
				if (ch == '\n') {
					EXPECT_THAT(settings, HasSubstr(line));
					line.clear();
				}
			}
			if (std::string(c.settings).find("\"no\"") != std::string::npos) {
				EXPECT_EQ(settings.find("autoblock_"), std::string::npos)
				        << settings;
			}
			EXPECT_EQ(Blocked(sb.Host("/etc/qeloIPs.deny")), c.want_blocked);
			std::string deny = sb.Read(kHostsDeny);
			EXPECT_EQ(deny, c.want_deny);
			std::istringstream blocked(c.want_blocked);
			for (std::string ip; std::getline(blocked, ip);)
				EXPECT_EQ(FtpAccess(deny, ip.c_str()), "granted") << ip;
			EXPECT_EQ(FtpAccess(deny, "192.168.1.20"),
			          FtpAccess(c.deny, "192.168.1.20"));
		}
		return;
	}
	std::string what = ReadFile("/sim/case");
	bool signalled = false;
	for (const auto &c : cases)
		if (what == c.what)
			signalled = c.signalled;
	qelo::test::RecordingDaemon ftpd("/var/run/ftpd.pid", "ftpd", "ftpd");
	StageWith(&gfConvertFTPBlockIP);
	EXPECT_EQ(ftpd.Signals().empty(), !signalled);
	EXPECT_EQ(AutoBlockConvertFTPBlockIP(), 0); /* again: nothing left to move */
}

/* An address that cannot be blocked keeps every deny line; settings that
 * cannot be written keep the old switch; no deny file is a failure. */
TEST(FtpBlockIP, FailuresKeepWhatWasNotMoved)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kInfo, "ftpipautodeny=\"yes\"\n");
		sb.Write(kHostsDeny, kDenyLines);
		/* What a run cut short recorded: no record could be written
		 * under the limit, and without one nothing would be blocked. */
		sb.Write("/etc/ftpblock.pending", "10.0.0.9\n172.16.0.5\n192.168.1.7\n");
		RunInside(sb);
		EXPECT_EQ(sb.Read(kHostsDeny), kDenyLines);
		EXPECT_THAT(sb.Read(kInfo), HasSubstr("ftpipautodeny=\"yes\"\n"));
		std::string log = sb.Syslog();
		EXPECT_THAT(log, HasSubstr("Failed to set autoblock config."));
		EXPECT_THAT(log, HasSubstr("QELOAutoBlockIPAdd() failed!! szIP=[192.168.1.7]"));
		EXPECT_THAT(log, HasSubstr("Failed to get FTP blocked ip list."));
		EXPECT_THAT(log, HasSubstr("AutoBlockConvertFTPBlockIP() failed!!"));
		return;
	}
	/* The settings cannot grow, and the deny file takes two records only. */
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(
	        20, [] { return AutoBlockConvertFTPBlockIP() == 0; }));
	ASSERT_EQ(rename(kHostsDeny, "/etc/hosts.deny.keep"), 0);
	StageWith(&gfConvertFTPBlockIP);
	EXPECT_EQ(AutoBlockConvertFTPBlockIP(), -1);
	ASSERT_EQ(rename("/etc/hosts.deny.keep", kHostsDeny), 0);
}

constexpr char kPending[] = "/etc/ftpblock.pending";
constexpr char kUpdateLog[] = "/var/log/qeloupdate.log";
constexpr char kFailedStep[] = "Failed step: AutoBlockConvertFTPBlockIP.";

/* A record of "/etc/qeloIPs.deny" blocking 10.0.0.9 at a time days ago. */
std::string BlockRecord(int days_ago)
{
	const uint32_t when = static_cast<uint32_t>(time(nullptr) - days_ago * 86400 - 60);
	std::string rec;
	for (int i = 0; i < 4; i++)
		rec += static_cast<char>(when >> (8 * i));
	return rec + std::string("\x0a\0\0\x09", 4);
}

/* A run cut short between the block of 10.0.0.9 (its deny line gone) and
 * its event left the record of the event it owes: the rerun writes it
 * while the block lives by the settings' days, "-1" living for ever as 0
 * does, and drops the record either way. */
TEST(FtpBlockIP, OwedEventIsWrittenWhileItsBlockLives)
{
	struct Case {
		const char *what, *days;
		int blocked_days_ago;
		bool event;
	} cases[] = {
	        {"for ever", "-1", 400, true},
	        {"never expiring", "0", 400, true},
	        {"30 days", "30", 1, true},
	        {"expired", "30", 31, false},
	};
	if (InSandbox()) {
		StageWith(&gfConvertFTPBlockIP);
		return;
	}
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.Write(kInfo, std::string("autoblock_expriedday=\"") + c.days + "\"\n");
		sb.Write(kHostsDeny, "# refused hosts\n");
		sb.Write("/etc/qeloIPs.deny", BlockRecord(c.blocked_days_ago));
		sb.Write(kPending, "10.0.0.9\n");
		RunInside(sb);
		EXPECT_EQ(sb.Read("/var/log/qelosys.log").find("10.0.0.9") != std::string::npos,
		          c.event);
		EXPECT_FALSE(sb.Exists(kPending));
		EXPECT_THAT(sb.Read(kUpdateLog), Not(HasSubstr(kFailedStep)));
	}
}

/* The record of the events owed is what lets a later run write an event
 * this one could not: when it cannot be read or written (a folder stands
 * at its name) nothing is blocked and the deny file stays whole; when an
 * event cannot be written (the system log's file is a folder) the record
 * stays, and the next run writes the event and drops it. Either way the
 * step is named in the update log. */
TEST(FtpBlockIP, RecordOfOwedEventsOutlivesEveryFailure)
{
	constexpr char kSysLog[] = "/var/log/sys.events";
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(kHostsDeny, kDenyLines);
		sb.Write("/etc/qelolog.conf", std::string("syslogfile=\"") + kSysLog + "\"\n");
		std::string log = RunInside(sb);
		EXPECT_THAT(log, HasSubstr("Failed to open [/etc/ftpblock.pending]"));
		EXPECT_THAT(log, HasSubstr("Failed to log the block of [10.0.0.9]"));
		EXPECT_EQ(Blocked(sb.Host("/etc/qeloIPs.deny")),
		          "10.0.0.9\n172.16.0.5\n192.168.1.7\n");
		EXPECT_EQ(sb.Read(kHostsDeny), "# refused hosts\n");
		EXPECT_FALSE(sb.Exists(kPending));
		const std::string events = sb.Read(kSysLog);
		for (const char *ip : {"10.0.0.9", "172.16.0.5", "192.168.1.7"})
			EXPECT_THAT(events, HasSubstr(ip));
		return;
	}
	auto failed_steps = [] {
		std::string log = ReadFile(kUpdateLog);
		size_t n = 0;
		for (size_t at = log.find(kFailedStep); at != std::string::npos;
		     at = log.find(kFailedStep, at + 1))
			n++;
		return n;
	};
	ASSERT_EQ(mkdir(kPending, 0755), 0);
	StageWith(&gfConvertFTPBlockIP);
	EXPECT_EQ(ReadFile(kHostsDeny), kDenyLines);
	EXPECT_NE(access("/etc/qeloIPs.deny", F_OK), 0);
	EXPECT_EQ(failed_steps(), 1u);

	ASSERT_EQ(rmdir(kPending), 0);
	ASSERT_EQ(mkdir(kSysLog, 0755), 0);
	StageWith(&gfConvertFTPBlockIP);
	EXPECT_EQ(ReadFile(kPending), "10.0.0.9\n172.16.0.5\n192.168.1.7\n");
	EXPECT_EQ(failed_steps(), 2u);

	ASSERT_EQ(rmdir(kSysLog), 0);
	StageWith(&gfConvertFTPBlockIP);
	EXPECT_EQ(failed_steps(), 2u);
}

/* The record of the events owed is read as the update's own: a link
 * planted at its name is never followed (nothing it points to reaches a
 * log), and a line of it that is no address is dropped with one log line,
 * while the events of the others are written and the record goes. */
TEST(FtpBlockIP, RecordOfOwedEventsHoldsAddressesOnly)
{
	if (InSandbox()) {
		StageWith(&gfConvertFTPBlockIP);
		return;
	}
	constexpr char kHashes[] = "alice:$1$salt$secrethash:14000:0:99999:7:::\n";
	for (const bool link : {true, false}) {
		SCOPED_TRACE(link ? "a link" : "a line that is no address");
		Sandbox sb;
		sb.Write(kInfo, "autoblock_expriedday=\"0\"\n");
		sb.Write(kHostsDeny, "# refused hosts\n");
		sb.Write("/etc/qeloIPs.deny", BlockRecord(1));
		if (link) {
			sb.Write("/etc/hashes", kHashes, 0600);
			ASSERT_EQ(symlink("/etc/hashes", sb.Host(kPending).c_str()), 0);
		} else {
			sb.Write(kPending, std::string("10.0.0.9\n") + kHashes);
		}
		const std::string log = RunInside(sb);
		EXPECT_THAT(log, Not(HasSubstr("secrethash")));
		if (link) {
			EXPECT_EQ(sb.Read("/etc/hashes"), kHashes);
			continue;
		}
		EXPECT_THAT(sb.Read("/var/log/qelosys.log"), HasSubstr("10.0.0.9"));
		EXPECT_FALSE(sb.Exists(kPending));
		EXPECT_THAT(sb.Read(kUpdateLog), Not(HasSubstr(kFailedStep)));
		const std::string dropped = "dropped a line that is no address";
		EXPECT_EQ(log.find(dropped), log.rfind(dropped));
		EXPECT_THAT(log, HasSubstr(dropped));
	}
}

/* The bond takes the user's MTU, also while the run has eth0 at 1500. */
TEST(Bond0MTU, CopiesTheUsersEth0MTU)
{
	struct Case {
		const char *what, *settings, *saved, *want;
	} cases[] = {
	        {"as stored", "eth0_mtu=\"9000\"\n", "", "9000"},
	        {"lowered for the run", "eth0_mtu=\"1500\"\n", "9000", "9000"},
	        {"no eth0_mtu", "hostname=\"box\"\n", "", nullptr},
	};
	if (!InSandbox()) {
		for (const auto &c : cases) {
			SCOPED_TRACE(c.what);
			Sandbox sb;
			sb.Write(kInfo, c.settings);
			sb.Write("/sim/saved_mtu", c.saved);
			RunInside(sb);
			if (c.want)
				EXPECT_EQ(sb.Read(kInfo), std::string(c.settings) + "bond0_mtu=\"" +
				                                  c.want + "\"\n");
			else
				EXPECT_EQ(sb.Read(kInfo), c.settings);
		}
		return;
	}
	std::string saved = ReadFile("/sim/saved_mtu");
	(void) snprintf(gszSavedEth0Mtu, sizeof(gszSavedEth0Mtu), "%s", saved.c_str());
	StageWith(&gfSetBond0MTU);
}

/* balance-alb becomes active-backup with the same slaves; other modes and
 * no bond are left alone. */
TEST(BondMode, BalanceAlbBecomesActiveBackup)
{
	struct Case {
		const char *what, *mode; /* nullptr: no bond */
		bool changed;
	} cases[] = {
	        {"balance-alb", "balance-alb 6\n", true},
	        {"802.3ad", "802.3ad 4\n", false},
	        {"active-backup", "active-backup 1\n", false},
	        {"no bond", nullptr, false},
	};
	if (InSandbox())
		return StageWith(&gfConvertBondMode);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb({"base", "bond"});
		if (c.mode)
			sb.Write("/sys/class/net/bond0/bonding/mode", c.mode);
		else
			std::filesystem::remove_all(sb.Host("/sys/class/net/bond0"));
		std::string before = sb.Read("/etc/sysconfig/network-scripts/ifcfg-bond0");
		RunInside(sb);
		std::string after = sb.Read("/etc/sysconfig/network-scripts/ifcfg-bond0");
		if (!c.changed) {
			EXPECT_FALSE(sb.Exists(kJournal));
			EXPECT_EQ(after, before);
			continue;
		}
		EXPECT_EQ(sb.Read(kJournal), "rc.network stop\nrc.network start\n");
		EXPECT_THAT(after, HasSubstr("mode=active-backup"));
		EXPECT_THAT(sb.Read("/etc/sysconfig/network-scripts/ifcfg-eth1"),
		            HasSubstr("MASTER=bond0"));
		EXPECT_THAT(sb.Syslog(), Not(HasSubstr("Failed to remove ALB")));
	}
}

} // namespace

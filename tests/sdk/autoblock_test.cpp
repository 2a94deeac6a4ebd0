/* Address auto-blocking: the settings, the deny file's walk and the add,
 * the file read back by an independent reader (Python's struct). Every test
 * runs inside the sandbox. */
#include "qelo/autoblock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/err.h"
#include "support/command.h"
#include "support/daemon.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

namespace fs = std::filesystem;

constexpr char kDeny[] = "/etc/qeloIPs.deny";

/* One record as stored: time little-endian, address in network order. */
std::string Rec(uint32_t time, const char *ip)
{
	std::string r;
	for (int i = 0; i < 4; i++)
		r += char(time >> (8 * i));
	in_addr a{};
	inet_aton(ip, &a);
	return r + std::string(reinterpret_cast<const char *>(&a.s_addr), 4);
}

/* The records as the reader decodes them, "time address" a line; a time
 * from since up to the reading shows as "now". */
std::string Records(time_t since)
{
	return CommandOutput(
	        "python3 -c 'import struct, socket, sys, time\n"
	        "d = open(sys.argv[1], \"rb\").read()\n"
	        "for i in range(0, len(d) - len(d) % 8, 8):\n"
	        "    t, = struct.unpack_from(\"<I\", d, i)\n"
	        "    now = int(sys.argv[2]) <= t <= time.time() + 1\n"
	        "    print(\"now\" if now else t, socket.inet_ntoa(d[i + 4:i + 8]))' " +
	        std::string(kDeny) + " " + std::to_string(since));
}

void Settings(const std::string &conf)
{
	WriteFile("/etc/qeloinfo.conf", conf);
}

/* No temporary of an add is left beside the deny file (its lock file
 * stays). */
void ExpectNoTemporary()
{
	for (const auto &e : fs::directory_iterator("/etc")) {
		std::string name = e.path().filename();
		if (name.rfind("qeloIPs.deny.", 0) == 0) {
			EXPECT_EQ(name, "qeloIPs.deny.lock");
		}
	}
}

std::string Events()
{
	return CommandOutput("python3 " QELO_SOURCE_DIR
	                     "/tests/sdk/eventlog_ring.py /var/log/qelosys.log");
}

/* The parameters of the walk that clears an address's records in place. */
AUTOBLOCKMMAPPARAM ClearWalk(int32_t size, int64_t now)
{
	return {PROT_READ | PROT_WRITE,
	        MAP_SHARED,
	        AUTOBLOCK_MODE_CLEAR_IF_IP,
	        LOCK_EX | LOCK_NB,
	        O_RDWR,
	        size,
	        0,
	        now,
	        0,
	        kDeny,
	        nullptr};
}

TEST(AutoBlockIPAdd, NewBlockIsLoggedAndMailedAfterItIsInPlace)
{
	QELO_RUN_IN_SANDBOX("base");
	unsetenv("USERNAME");
	Settings("autoblock_attempts=\"5\"\nautoblock_attempt_min=\"3\"\nautoblock_notify=\"yes\"\n"
	         "eventsmtp=\"127.0.0.1\"\neventmail1=\"admin@example.com\"\n");
	WriteFile("/sim/smtp.conf", "fail=no server in this test\n");
	fs::create_directories("/usr/qelo/qeloman/webman/texts/enu");
	WriteFile("/usr/qelo/qeloman/webman/texts/enu/mails",
	          "[AutoBlockAdd]\nSubject: %CLIENT_IP% "
	          "%AUTOBLOCK_ATTEMPTS%/%AUTOBLOCK_ATTEMPT_MIN%\n");
	time_t now = time(nullptr);
	ASSERT_EQ(QELOAutoBlockIPAdd("10.1.2.3"), 0);
	time_t added = time(nullptr);
	qelo::test::WaitForOtherInstances();
	EXPECT_EQ(Records(now), "now 10.1.2.3\n");
	struct stat st;
	ASSERT_EQ(stat(kDeny, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0666u);
	ExpectNoTemporary();
	/* The event: the address and the time of the block as ctime gives it,
	 * trimmed; a loaded machine may cross a second during the add. */
	std::string events = Events();
	bool logged = false;
	for (time_t t = now; t <= added && !logged; t++) {
		char when[32];
		ctime_r(&t, when);
		when[24] = '\0';
		logged = events.find(std::string(" 2 0x12a00003 ") + program_invocation_short_name +
		                     " admin 10.1.2.3|" + when + "| | \n") != std::string::npos;
	}
	EXPECT_TRUE(logged) << events;
	EXPECT_NE(ReadFile("/sim/smtp.journal").find("from=admin@example.com to=admin@example.com"),
	          std::string::npos);
	/* Files made by the calls the add makes are not writable by others. */
	ASSERT_EQ(stat("/etc/qelolog.conf", &st), 0);
	EXPECT_EQ(st.st_mode & 0022, 0u);

	/* Blocked again while live: a new time, no event, no mail. */
	fs::remove("/sim/smtp.journal");
	fs::remove("/var/log/qelosys.log");
	ASSERT_EQ(QELOAutoBlockIPAdd("10.1.2.3"), 0);
	qelo::test::WaitForOtherInstances();
	EXPECT_EQ(Records(now), "now 10.1.2.3\n");
	EXPECT_FALSE(fs::exists("/var/log/qelosys.log"));
	EXPECT_FALSE(fs::exists("/sim/smtp.journal"));

	/* Bad addresses change nothing and are not reported blocked: the
	 * address 0 would be dropped as dead by the next add, and the text
	 * after an address is no part of it. */
	std::string before = ReadFile(kDeny);
	for (const char *bad : {"300.1.1.1", "0.0.0.0", "10.0.0.7 junk", "10.0.0.7\t"}) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(QELOAutoBlockIPAdd(bad), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_IP_ADDRESS);
	}
	EXPECT_EQ(QELOAutoBlockIPAdd(nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kDeny), before);
	EXPECT_FALSE(fs::exists("/var/log/qelosys.log"));
}

/* A name planted where the temporary used to be is neither followed nor
 * written: a hard link there would have had its target truncated and then
 * made the deny file. */
TEST(AutoBlockIPAdd, PlantedTemporaryIsLeftAlone)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile("/etc/victim", "precious\n");
	ASSERT_EQ(link("/etc/victim", "/etc/qeloIPs.deny.tmp"), 0);
	ASSERT_EQ(QELOAutoBlockIPAdd("10.1.2.3"), 0);
	EXPECT_EQ(ReadFile("/etc/victim"), "precious\n");
	std::string records = Records(0);
	EXPECT_EQ(records.substr(records.find(' ')), " 10.1.2.3\n");
	struct stat st;
	ASSERT_EQ(stat("/etc/victim", &st), 0);
	EXPECT_EQ(st.st_nlink, 2u);
}

/* The add copies the deny file's records into a file every service may
 * read: a deny file that is a link to another file (readable by root only)
 * is refused, and nothing of that file is copied. The walk that clears
 * records in place refuses it alike and writes nothing there (the victim's
 * bytes read as live records of 115.115.115.115). */
TEST(AutoBlockIPAdd, LinkAtTheDenyFileIsRefused)
{
	QELO_RUN_IN_SANDBOX("base");
	const std::string secret(48, 's');
	in_addr victim{};
	inet_aton("115.115.115.115", &victim);
	AUTOBLOCKMMAPPARAM clear = ClearWalk(int32_t(secret.size()), int64_t(time(nullptr)));
	for (auto plant : {symlink, link}) {
		WriteFile("/etc/victim", secret);
		ASSERT_EQ(chmod("/etc/victim", 0600), 0);
		ASSERT_EQ(plant("/etc/victim", kDeny), 0);
		EXPECT_EQ(QELOAutoBlockIPAdd("10.1.2.3"), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		EXPECT_EQ(AutoBlockIMmapProcess(&clear, -1, &victim.s_addr), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		struct stat st;
		ASSERT_EQ(lstat(kDeny, &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode) || st.st_nlink == 2);
		EXPECT_EQ(ReadFile("/etc/victim"), secret);
		EXPECT_EQ(qelo::test::ModeOwner("/etc/victim"), "600 0 0");
		ExpectNoTemporary();
		ASSERT_EQ(unlink(kDeny), 0);
		ASSERT_EQ(unlink("/etc/victim"), 0);
	}
}

/* Adds from two processes at once: every add that returns 0 leaves its
 * block in the file, whichever add runs after it. */
TEST(AutoBlockIPAdd, ConcurrentAddsKeepEveryBlock)
{
	QELO_RUN_IN_SANDBOX("base");
	Settings("autoblock_expriedday=\"0\"\n");
	constexpr int kAdds = 100;
	pid_t kids[2];
	for (int k = 0; k < 2; k++) {
		kids[k] = fork();
		ASSERT_GE(kids[k], 0);
		if (kids[k] > 0)
			continue;
		std::string added;
		for (int i = 1; i <= kAdds; i++) {
			std::string ip = "10." + std::to_string(k + 1) + ".0." + std::to_string(i);
			if (QELOAutoBlockIPAdd(ip.c_str()) == 0)
				added += ip + "\n";
		}
		WriteFile("/tmp/added" + std::to_string(k), added);
		_exit(0);
	}
	for (pid_t kid : kids) {
		int status = -1;
		ASSERT_EQ(waitpid(kid, &status, 0), kid);
		ASSERT_EQ(status, 0);
	}
	/* The lines of text, each after its first space when after_space. */
	auto lines = [](const std::string &text, bool after_space) {
		std::set<std::string> out;
		std::istringstream in(text);
		for (std::string line; std::getline(in, line);)
			out.insert(after_space ? line.substr(line.find(' ') + 1) : line);
		return out;
	};
	std::set<std::string> added =
	        lines(ReadFile("/tmp/added0") + ReadFile("/tmp/added1"), false);
	std::set<std::string> blocked = lines(Records(0), true);
	EXPECT_EQ(added.size(), size_t(2 * kAdds));
	EXPECT_EQ(blocked, added);
	ExpectNoTemporary();
}

/* Clearing a record in place while an add is between its read of the file
 * and its rename: the add's copy, made before the clearing, would bring
 * the cleared block back while the clearing reported success. The clearing
 * waits for the add, and clears the record in the file the add put in
 * place. */
TEST(AutoBlockIMmapProcess, ClearingInPlaceWaitsForAnAddInProgress)
{
	QELO_RUN_IN_SANDBOX("base");
	const uint32_t now = uint32_t(time(nullptr));
	const std::string before = Rec(now, "10.5.0.1") + Rec(now, "10.5.0.2");
	WriteFile(kDeny, before);
	/* The add's hold, from its read to its rename. */
	int lock = open("/etc/qeloIPs.deny.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(lock, 0);
	ASSERT_EQ(flock(lock, LOCK_EX), 0);
	pid_t clearer = fork();
	ASSERT_GE(clearer, 0);
	if (clearer == 0) {
		close(lock); /* the add's hold is the parent's */
		in_addr a{};
		inet_aton("10.5.0.1", &a);
		AUTOBLOCKMMAPPARAM p = ClearWalk(int32_t(before.size()), now);
		_exit(AutoBlockIMmapProcess(&p, -1, &a.s_addr) == 0 ? 0 : 1);
	}
	ASSERT_TRUE(qelo::test::WaitsForALock(clearer));
	EXPECT_EQ(ReadFile(kDeny), before) << "cleared in a file an add is replacing";
	WriteFile("/etc/qeloIPs.deny.add", before + Rec(now, "10.6.0.1"));
	ASSERT_EQ(rename("/etc/qeloIPs.deny.add", kDeny), 0);
	close(lock);
	int status = -1;
	ASSERT_EQ(waitpid(clearer, &status, 0), clearer);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(ReadFile(kDeny),
	          std::string(8, '\0') + Rec(now, "10.5.0.2") + Rec(now, "10.6.0.1"));
}

TEST(AutoBlockIPAdd, DropsDeadRecordsAndKeepsTheOrder)
{
	QELO_RUN_IN_SANDBOX("base");
	const uint32_t now = uint32_t(time(nullptr)), day = 86400;
	const std::string file = Rec(now - 100, "10.0.0.1") + Rec(0, "10.0.0.2") +
	                         Rec(now - 100, "0.0.0.0") + Rec(now - 2 * day, "10.0.0.4") +
	                         Rec(now - 50, "10.0.0.9") + Rec(now - 10, "10.0.0.5") +
	                         "\x01\x02\x03";
	const struct {
		const char *days, *ip, *want;
		bool event;
	} cases[] = {
	        /* One day: the record of two days ago is dropped; 10.0.0.9 is
	         * live, so it moves to the end without an event. */
	        {"1", "10.0.0.9", "%1 10.0.0.1\n%5 10.0.0.5\nnow 10.0.0.9\n", false},
	        {"1", "10.0.0.4", "%1 10.0.0.1\n%9 10.0.0.9\n%5 10.0.0.5\nnow 10.0.0.4\n", true},
	        /* Never expiring: 0, a negative count, and a count whose seconds
	         * overflow 32 bits. */
	        {"0", "10.0.0.4", "%1 10.0.0.1\n%9 10.0.0.9\n%5 10.0.0.5\nnow 10.0.0.4\n", false},
	        {"-1", "10.0.0.7",
	         "%1 10.0.0.1\n%4 10.0.0.4\n%9 10.0.0.9\n%5 10.0.0.5\nnow 10.0.0.7\n", true},
	        {"30000", "10.0.0.7",
	         "%1 10.0.0.1\n%4 10.0.0.4\n%9 10.0.0.9\n%5 10.0.0.5\nnow 10.0.0.7\n", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.days) + " " + c.ip);
		Settings(std::string("autoblock_expriedday=\"") + c.days + "\"\n");
		WriteFile(kDeny, file);
		fs::remove("/var/log/qelosys.log");
		time_t since = time(nullptr);
		ASSERT_EQ(QELOAutoBlockIPAdd(c.ip), 0);
		std::string want = c.want;
		for (auto [tag, t] : {std::pair{"%1", now - 100},
		                      {"%4", now - 2 * day},
		                      {"%9", now - 50},
		                      {"%5", now - 10}})
			for (size_t at; (at = want.find(tag)) != std::string::npos;)
				want.replace(at, 2, std::to_string(t));
		EXPECT_EQ(Records(since), want);
		EXPECT_EQ(fs::exists("/var/log/qelosys.log"), c.event);
	}
}

TEST(AutoBlockIPAdd, WindowsOfWholeRecords)
{
	QELO_RUN_IN_SANDBOX("base");
	Settings("autoblock_expriedday=\"0\"\n");
	const uint32_t now = uint32_t(time(nullptr));
	/* 8194 records: a full window of 8192 and a second of 2, then 4 stray
	 * bytes; and a file of one full window exactly. */
	for (size_t records : {8194u, 8192u}) {
		SCOPED_TRACE(records);
		std::string file;
		for (size_t i = 0; i < records; i++)
			file += Rec(now - 1000, ("10.1." + std::to_string(i / 250) + "." +
			                         std::to_string(i % 250 + 1))
			                                .c_str());
		WriteFile(kDeny, file + (records == 8192 ? "" : std::string("\0\0\0\1", 4)));
		ASSERT_EQ(QELOAutoBlockIPAdd("10.1.0.1"), 0);
		std::string after = ReadFile(kDeny);
		ASSERT_EQ(after.size(), records * 8);
		EXPECT_EQ(after.substr(0, (records - 1) * 8), file.substr(8));
		EXPECT_EQ(after.substr(after.size() - 4), file.substr(4, 4));
	}
}

TEST(AutoBlockIPAdd, AFullDiskLeavesTheDenyFileAsItWas)
{
	QELO_RUN_IN_SANDBOX("base");
	Settings("autoblock_expriedday=\"0\"\n");
	const uint32_t now = uint32_t(time(nullptr));
	std::string file;
	for (int i = 1; i <= 20; i++)
		file += Rec(now - 100, ("10.2.0." + std::to_string(i)).c_str());
	WriteFile(kDeny, file);
	/* Every write of the temporary fails at its byte limit in turn. */
	for (off_t limit = 0; limit < off_t(file.size() + 8); limit += 4) {
		SCOPED_TRACE(limit);
		EXPECT_TRUE(qelo::test::WithFileSizeLimit(
		        limit, [] { return QELOAutoBlockIPAdd("10.9.9.9") == -1; }));
		EXPECT_EQ(ReadFile(kDeny), file);
		ExpectNoTemporary();
		EXPECT_FALSE(fs::exists("/var/log/qelosys.log"));
	}
	ASSERT_EQ(QELOAutoBlockIPAdd("10.9.9.9"), 0);
	EXPECT_EQ(ReadFile(kDeny).size(), file.size() + 8);
}

/* The walk's other modes, and what it refuses. */
TEST(AutoBlockIMmapProcess, ModesAndParameters)
{
	QELO_RUN_IN_SANDBOX("base");
	const uint32_t now = uint32_t(time(nullptr));
	const std::string file = Rec(now, "10.0.0.1") + Rec(now, "10.0.0.2") + Rec(0, "10.0.0.3") +
	                         Rec(now, "10.0.0.2");
	WriteFile(kDeny, file);
	in_addr a2{}, a9{};
	inet_aton("10.0.0.2", &a2);
	inet_aton("10.0.0.9", &a9);
	AUTOBLOCKMMAPPARAM p = {PROT_READ,
	                        MAP_SHARED,
	                        AUTOBLOCK_MODE_MATCH_IP,
	                        LOCK_SH | LOCK_NB,
	                        O_RDONLY,
	                        int32_t(file.size()),
	                        0,
	                        now,
	                        0,
	                        kDeny,
	                        nullptr};
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a2.s_addr), 1);
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a9.s_addr), 0);
	/* Records ending before the start are passed over. */
	p.iStart = 24;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a2.s_addr), 1);
	p.iStart = 33;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a2.s_addr), 0);
	p.iStart = 0;

	/* Copy unless in a list, into another file. */
	uint32_t list[] = {a2.s_addr, 0};
	int out = open("/tmp/copy", O_RDWR | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(out, 0);
	p.iMode = AUTOBLOCK_MODE_COPY_UNLESS_IN;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, out, list), 0);
	close(out);
	EXPECT_EQ(ReadFile("/tmp/copy"), Rec(now, "10.0.0.1"));

	/* Clearing in place through a writable shared mapping. */
	p.iMode = AUTOBLOCK_MODE_CLEAR_IF_IP;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a2.s_addr), -1); /* a read-only mapping */
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	p.iProt = PROT_READ | PROT_WRITE;
	p.iOpenFlags = O_RDWR;
	p.iLockOp = LOCK_EX | LOCK_NB;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &a2.s_addr), 0);
	EXPECT_EQ(ReadFile(kDeny), Rec(now, "10.0.0.1") + std::string(8, '\0') +
	                                   Rec(0, "10.0.0.3") + std::string(8, '\0'));

	/* Refused: no argument or output where the mode needs one, an unknown
	 * mode, a size of 0; a missing file is no retry. */
	const struct {
		int mode, out;
		void *arg;
		int32_t size;
		const char *path;
		int code;
	} bad[] = {
	        {AUTOBLOCK_MODE_COPY_UNLESS_IP, -1, &a2.s_addr, 32, kDeny, ERR_BAD_PARAMETER},
	        {AUTOBLOCK_MODE_MATCH_IP, -1, nullptr, 32, kDeny, ERR_BAD_PARAMETER},
	        {AUTOBLOCK_MODE_CALLER, -1, nullptr, 32, kDeny, ERR_BAD_PARAMETER},
	        {5, 1, &a2.s_addr, 32, kDeny, ERR_BAD_PARAMETER},
	        {AUTOBLOCK_MODE_MATCH_IP, -1, &a2.s_addr, 0, kDeny, ERR_BAD_PARAMETER},
	        {AUTOBLOCK_MODE_MATCH_IP, -1, &a2.s_addr, 32, "/etc/none", ERR_NO_SUCH_FILE},
	};
	for (const auto &b : bad) {
		SCOPED_TRACE(b.mode);
		AUTOBLOCKMMAPPARAM q = p;
		q.iMode = b.mode;
		q.iSize = b.size;
		q.szPath = b.path;
		EXPECT_EQ(AutoBlockIMmapProcess(&q, b.out, b.arg), -1);
		EXPECT_EQ(SLIBErrGet(), b.code);
	}
}

TEST(AutoBlockConf, WritesWhatChangedAndSignalsTheFtpDaemon)
{
	QELO_RUN_IN_SANDBOX("base");
	qelo::test::RecordingDaemon ftpd("/var/run/ftpd.pid", "ftpd", "ftpd");
	Settings("autoblock_attempts=\"5\"\nautoblock_notify=\"YES\"\nother=\"1\"\n");
	QELOAUTOBLOCKCONF conf;
	ASSERT_EQ(QELOAutoBlockConfGet(&conf), 0);
	EXPECT_EQ(conf.attempts, 5);
	EXPECT_EQ(conf.attempt_min, 0);
	EXPECT_EQ(conf.expriedday, 0);
	EXPECT_EQ(conf.notify, 0); /* only "yes" itself */

	conf = {5, 10, 30, 1};
	ASSERT_EQ(QELOAutoBlockConfSet(&conf), 0);
	std::string written = ReadFile("/etc/qeloinfo.conf");
	EXPECT_EQ(written.rfind("autoblock_attempts=\"5\"\nautoblock_notify=\"yes\"\nother=\"1\"\n",
	                        0),
	          0u)
	        << written;
	for (const char *line :
	     {"autoblock_attempt_min=\"10\"\n", "autoblock_expriedday=\"30\"\n", "other=\"1\"\n"})
		EXPECT_NE(written.find(line), std::string::npos) << line;
	/* The stored values again: nothing written, the daemon told all the same. */
	ASSERT_EQ(QELOAutoBlockConfSet(&conf), 0);
	EXPECT_EQ(ReadFile("/etc/qeloinfo.conf"), written);
	EXPECT_EQ(ftpd.Signals(), (std::vector<int>{SIGHUP, SIGHUP}));
	EXPECT_EQ(QELOAutoBlockConfSet(nullptr), -1);
}

} // namespace

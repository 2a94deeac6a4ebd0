/* The event log: settings, record layout, wrapping, dropping and shrinking,
 * each ring file decoded by an independent reader (tests/sdk/eventlog_ring.py).
 * Every test runs inside the sandbox. */
#include "qelo/eventlog.h"
#include "qeloi/eventlog_find.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/err.h"
#include "slib/file.h"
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

constexpr char kSys[] = "/var/log/qelosys.log";

/* The reader's view of a ring file: its header line and one line a record. */
std::string Ring(const std::string &path)
{
	return qelo::test::CommandOutput("python3 " QELO_SOURCE_DIR "/tests/sdk/eventlog_ring.py " +
	                                 path);
}

std::string Prog()
{
	return program_invocation_short_name;
}

/* The line the reader prints for an event of user "u" with text1 only. */
std::string Line(size_t len, const std::string &text1, unsigned id = 0x100)
{
	return std::to_string(len) + " 2 " + "0x" +
	       [&] {
		       char b[16];
		       std::snprintf(b, sizeof b, "%x", id);
		       return std::string(b);
	       }() +
	       " " + Prog() + " u " + text1 + "|||\n";
}

/* Logs a class-1 event of exactly len bytes whose first text starts with
 * tag (user "u", other texts NULL). */
int EventOfLength(size_t len, const std::string &tag)
{
	size_t fixed = 24 + Prog().size() + 1;
	std::string text = tag + std::string(len - fixed - tag.size(), '.');
	return QELOLogSet1(QELOLOG_SYS, 2, 0x100, text.c_str(), nullptr, nullptr, nullptr);
}
std::string Text(size_t len, const std::string &tag)
{
	return tag + std::string(len - (24 + Prog().size() + 1) - tag.size(), '.');
}

void Conf(const std::string &extra)
{
	WriteFile("/etc/qelolog.conf", "syslogfile=\"/var/log/qelosys.log\"\n" + extra);
}

TEST(LogSet1, FirstEventWritesSettingsAndAnUnwrappedRing)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		/* The shrink of the first event finds no log yet. */
		EXPECT_NE(log.find("QELOLogChangeSize : logfile /var/log/qelosys.log not existed"),
		          std::string::npos)
		        << log;
		return;
	}
	unsetenv("USERNAME");
	ASSERT_EQ(QELOLogSet1(QELOLOG_SYS, 0x10003, 0x11100800, "reason", nullptr, "", "x"), 0);

	EXPECT_EQ(ReadFile("/etc/qelolog.conf"),
	          "syslogfile\t=\t\"/var/log/qelosys.log\"\nsyslogfilesize_MAX\t=\t\"65536\"\n"
	          "manlogfile\t=\t\"/var/log/qeloman1.log\"\nmanlogfilesize_MAX\t=\t\"65536\"\n"
	          "connlogfile\t=\t\"/var/log/qeloconn.log\"\nconnlogfilesize_MAX\t=\t\"65536\"\n"
	          "bkplogfile\t=\t\"/var/log/qelobackup.log\"\nbkplogfilesize_MAX\t=\t\"65536\"\n"
	          "copylogfile\t=\t\"/var/log/qelocopy.log\"\ncopylogfilesize_MAX\t=\t\"65536\"\n"
	          "netbkplogfile\t=\t\"/var/log/qelonetbkp.log\"\n"
	          "netbkplogfilesize_MAX\t=\t\"65536\"\n"
	          "surlogfile\t=\t\"/var/log/qelosur.log\"\nsurlogfilesize_MAX\t=\t\"65536\"\n");
	/* The level keeps its low 16 bits; the NULL text is empty, "" a blank;
	 * root acts as admin. */
	size_t len = 24 + Prog().size() + 5 + 6 + 1 + 1;
	std::string end = std::to_string(16 + len);
	EXPECT_EQ(Ring(kSys), "QELO 16 " + end + " " + end + "\n" + std::to_string(len) +
	                              " 3 0x11100800 " + Prog() + " admin reason|| |x\n");
	struct stat st;
	ASSERT_EQ(stat(kSys, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(ReadFile(kSys).substr(4, 4), std::string(4, '\0'));
}

TEST(LogSet1, ClassesFilesAndLimitsFromTheSettings)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		EXPECT_NE(log.find("logclass error!"), std::string::npos) << log;
		EXPECT_NE(log.find("QELO : log file /etc/qelolog.conf opened"), std::string::npos);
		return;
	}
	setenv("USERNAME", "u", 1);
	/* Class 4 is refused quietly, 9 with a line; neither writes. */
	EXPECT_EQ(QELOLogSet1(4, 1, 1, "a", nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELOLogSet1(9, 1, 1, "a", nullptr, nullptr, nullptr), -1);
	EXPECT_FALSE(std::filesystem::exists("/etc/qelolog.conf"));

	/* Class 2 goes where "syslogfile" says; a path of 32 characters or
	 * more is ignored for the built-in file. */
	WriteFile("/etc/qelolog.conf", "syslogfile=\"/var/log/mine.log\"\n"
	                               "connlogfile=\"/var/log/a-very-long-file-name-xx.log\"\n");
	ASSERT_EQ(QELOLogSet1(QELOLOG_MAN, 2, 0x100, "man", nullptr, nullptr, nullptr), 0);
	ASSERT_EQ(QELOLogSet1(QELOLOG_CONN, 2, 0x100, "conn", nullptr, nullptr, nullptr), 0);
	EXPECT_NE(Ring("/var/log/mine.log").find(Line(24 + Prog().size() + 1 + 3, "man")),
	          std::string::npos);
	EXPECT_NE(Ring("/var/log/qeloconn.log").find(Line(24 + Prog().size() + 1 + 4, "conn")),
	          std::string::npos);
	EXPECT_FALSE(std::filesystem::exists(kSys));

	/* Without "syslogfilesize_MAX" the limit is 131072 and nothing is
	 * shrunk, not even a file beyond it. */
	Conf("");
	ASSERT_EQ(EventOfLength(100, "a"), 0);
	std::string big = ReadFile(kSys);
	big.resize(140000, 'z');
	WriteFile(kSys, big);
	ASSERT_EQ(EventOfLength(100, "b"), 0);
	EXPECT_EQ(Ring(kSys),
	          "QELO 16 216 140000\n" + Line(100, Text(100, "a")) + Line(100, Text(100, "b")));
}

/* The settings file is written whole beside its name: a symbolic link there,
 * dangling or not, is refused, and a hard link's other name keeps its file. */
TEST(LogSetLogConf, LinkAtTheSettingsFileIsNeverWrittenThrough)
{
	QELO_RUN_IN_SANDBOX("base");
	const char *conf = "/etc/qelolog.conf", *target = "/etc/target";
	/* The first event of a system whose settings name is a dangling link
	 * would create the link's target. */
	ASSERT_EQ(symlink(target, conf), 0);
	EXPECT_EQ(QELOLogSet1(QELOLOG_SYS, 2, 0x100, "a", nullptr, nullptr, nullptr), -1);
	EXPECT_FALSE(std::filesystem::exists(target));
	ASSERT_EQ(unlink(conf), 0);
	for (auto plant : {symlink, link}) {
		WriteFile(target, "private\n");
		ASSERT_EQ(plant(target, conf), 0);
		EXPECT_EQ(QELOLogSetLogConf(), plant == link ? 0 : -1);
		EXPECT_EQ(ReadFile(target), "private\n");
		EXPECT_EQ(ReadFile(conf).rfind("syslogfile\t=", 0) == 0, plant == link);
		ASSERT_EQ(unlink(conf), 0);
	}
}

TEST(LogSet1, UserNameFromEnvironmentOrAccountFile)
{
	QELO_RUN_IN_SANDBOX("base");
	Conf("");
	const struct {
		const char *env;
		uid_t euid;
		const char *want;
	} cases[] = {
	        {"bob", 0, "bob"},     {"root", 1025, "admin"}, {nullptr, 1025, "guest"},
	        {nullptr, 0, "admin"}, {nullptr, 4242, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.want);
		/* Another user may write the log that root made. */
		WriteFile(kSys, "");
		ASSERT_EQ(chmod(kSys, 0666), 0);
		pid_t pid = fork();
		if (pid == 0) {
			if (c.env)
				setenv("USERNAME", c.env, 1);
			else
				unsetenv("USERNAME");
			if (seteuid(c.euid) != 0)
				_exit(2);
			int r = QELOLogSet1(QELOLOG_SYS, 2, 0x100, "t", nullptr, nullptr, nullptr);
			_exit(r == 0 ? 0 : 1);
		}
		int st;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		ASSERT_EQ(st, 0);
		std::string want = " " + Prog() + " " + c.want + " t|||\n";
		std::string ring = Ring(kSys);
		ASSERT_GT(ring.size(), want.size()) << ring;
		EXPECT_EQ(ring.substr(ring.size() - want.size()), want) << ring;
	}
}

/* Rings of a limit of 400 bytes, filled with records of known lengths. */
class LogRing : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!InSandbox())
			return;
		setenv("USERNAME", "u", 1);
		Conf("syslogfilesize_MAX=\"400\"\n");
	}
	static void Events(std::initializer_list<std::pair<size_t, const char *>> events)
	{
		for (const auto &[len, tag] : events)
			ASSERT_EQ(EventOfLength(len, tag), 0) << tag;
	}
	static std::string Lines(std::initializer_list<std::pair<size_t, const char *>> events)
	{
		std::string out;
		for (const auto &[len, tag] : events)
			out += Line(len, Text(len, tag));
		return out;
	}
};

TEST_F(LogRing, WrapsDropsTheOldestAndRefusesWhatNeverFits)
{
	QELO_RUN_IN_SANDBOX("base");
	/* 16 + 100 + 100 = 216, and 400 - 216 - 2 = 182 fits exactly. */
	Events({{100, "a"}, {100, "b"}, {182, "c"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 398 398\n" + Lines({{100, "a"}, {100, "b"}, {182, "c"}}));

	/* No byte is left: an end mark at 398, a is dropped, d goes first. */
	Events({{50, "d"}});
	EXPECT_EQ(Ring(kSys), "QELO 116 66 400\n" + Lines({{100, "b"}, {182, "c"}, {50, "d"}}));
	/* Wrapped, a gap of exactly the record's length: b goes too. */
	Events({{50, "e"}});
	EXPECT_EQ(Ring(kSys), "QELO 216 116 400\n" + Lines({{182, "c"}, {50, "d"}, {50, "e"}}));
	/* A gap of 100 takes 99 bytes without a drop. */
	Events({{99, "f"}});
	EXPECT_EQ(Ring(kSys),
	          "QELO 216 215 400\n" + Lines({{182, "c"}, {50, "d"}, {50, "e"}, {99, "f"}}));
	/* Dropping c reaches the end mark: the ring is unwrapped again, and
	 * 183 = 400 - 215 - 2 fits at the tail. */
	Events({{183, "g"}});
	EXPECT_EQ(Ring(kSys),
	          "QELO 16 398 400\n" + Lines({{50, "d"}, {50, "e"}, {99, "f"}, {183, "g"}}));

	/* As long as every live record together: all go, the ring starts anew. */
	Events({{382, "i"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 398 400\n" + Lines({{382, "i"}}));
	/* Longer than the ring (400 - 18): the built-in size holds it, nothing
	 * is dropped. */
	Events({{383, "h"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 781 781\n" + Lines({{382, "i"}, {383, "h"}}));
	/* Texts over the 16-bit record length are refused. */
	std::string before = ReadFile(kSys);
	std::string huge(65536, 'x');
	EXPECT_EQ(QELOLogSet1(QELOLOG_SYS, 2, 1, huge.c_str(), nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	EXPECT_EQ(ReadFile(kSys), before);
}

/* The reader the updater asks before it writes an event again: only live
 * records count, on both sides of a wrapped ring's end mark, matched by
 * event id and first text; a ring it cannot follow is an error, a missing
 * file holds nothing. */
TEST_F(LogRing, SysEventFindReadsOnlyTheLiveRecords)
{
	QELO_RUN_IN_SANDBOX("base");
	EXPECT_EQ(QELOLogSysEventFind(0x100, "a"), 0);
	Events({{100, "a"}, {100, "b"}, {182, "c"}, {50, "d"}});
	ASSERT_EQ(Ring(kSys), "QELO 116 66 400\n" + Lines({{100, "b"}, {182, "c"}, {50, "d"}}));
	struct Case {
		unsigned id;
		std::string text;
		int want;
	} cases[] = {
	        {0x100, Text(100, "a"), 0}, /* dropped */
	        {0x100, Text(100, "b"), 1}, /* before the end mark */
	        {0x100, Text(50, "d"), 1},  /* after it */
	        {0x101, Text(100, "b"), 0}, /* another event */
	        {0x100, "b", 0},            /* a text's start only */
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text.substr(0, 1) + " " + std::to_string(c.id));
		EXPECT_EQ(QELOLogSysEventFind(c.id, c.text.c_str()), c.want);
	}
	/* A head past the file's end. */
	std::string bytes = ReadFile(kSys);
	bytes[10] = '\x7f';
	WriteFile(kSys, bytes);
	EXPECT_EQ(QELOLogSysEventFind(0x100, Text(100, "b").c_str()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
}

TEST_F(LogRing, TailBeyondTheLimitWrapsInsteadOfGrowing)
{
	QELO_RUN_IN_SANDBOX("base");
	/* The shrink works on its own file table, so a log named elsewhere
	 * keeps a tail from a larger limit. */
	WriteFile("/etc/qelolog.conf",
	          "syslogfile=\"/var/log/other.log\"\nsyslogfilesize_MAX=\"1000\"\n");
	Events({{100, "r1"}, {100, "r2"}, {100, "r3"}, {100, "r4"}, {100, "r5"}, {100, "r6"}});
	WriteFile("/etc/qelolog.conf",
	          "syslogfile=\"/var/log/other.log\"\nsyslogfilesize_MAX=\"400\"\n");
	Events({{100, "n"}});
	EXPECT_EQ(Ring("/var/log/other.log"),
	          "QELO 216 116 618\n" +
	                  Lines({{100, "r3"}, {100, "r4"}, {100, "r5"}, {100, "r6"}, {100, "n"}}));
}

TEST_F(LogRing, ShrinkKeepsTheNewestRecordsOfAnyLength)
{
	QELO_RUN_IN_SANDBOX("base");
	/* Unwrapped: 70 records of 1000 bytes and one of 300, 70316 bytes. */
	Conf("");
	std::string want;
	for (int i = 0; i < 70; i++) {
		std::string tag = "k" + std::to_string(i);
		ASSERT_EQ(EventOfLength(1000, tag), 0);
		if (i >= 5)
			want += Line(1000, Text(1000, tag));
	}
	ASSERT_EQ(EventOfLength(300, "big"), 0);
	want += Line(300, Text(300, "big"));
	ASSERT_EQ(QELOLogChangeSize(65536, QELOLOG_SYS), 0);
	EXPECT_EQ(Ring(kSys), "QELO 16 65316 65316\n" + want);
	EXPECT_EQ(QELOLogChangeSize(65536, QELOLOG_SYS), 0); /* within the limit: untouched */
	EXPECT_EQ(Ring(kSys), "QELO 16 65316 65316\n" + want);

	/* Wrapped, records of 300 bytes: r7 went to the start behind r3..r6. */
	std::filesystem::remove(kSys);
	Conf("syslogfilesize_MAX=\"2000\"\n");
	Events({{300, "r1"},
	        {300, "r2"},
	        {300, "r3"},
	        {300, "r4"},
	        {300, "r5"},
	        {300, "r6"},
	        {300, "r7"}});
	EXPECT_EQ(Ring(kSys),
	          "QELO 616 316 1818\n" +
	                  Lines({{300, "r3"}, {300, "r4"}, {300, "r5"}, {300, "r6"}, {300, "r7"}}));
	ASSERT_EQ(QELOLogChangeSize(1000, QELOLOG_SYS), 0);
	EXPECT_EQ(Ring(kSys), "QELO 16 616 616\n" + Lines({{300, "r6"}, {300, "r7"}}));
	struct stat st;
	ASSERT_EQ(stat(kSys, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
}

/* A size setting too small for the event being written (0, negative, text,
 * or just smaller than the record needs) once emptied the log before the
 * event and then refused the event: it stands for the built-in size. */
TEST_F(LogRing, SizeTooSmallForTheEventMeansTheBuiltinSize)
{
	QELO_RUN_IN_SANDBOX("base");
	std::string history = Lines({{100, "old"}});
	for (const char *size : {"0", "-100", "many", "30", "42", "50", "300"}) {
		SCOPED_TRACE(size);
		Conf("syslogfilesize_MAX=\"400\"\n");
		std::filesystem::remove(kSys);
		Events({{100, "old"}});
		Conf(std::string("syslogfilesize_MAX=\"") + size + "\"\n");
		Events({{300, "new"}, {300, "newer"}});
		/* 300 + 300 are beyond the ring of 400: the built-in size holds. */
		EXPECT_EQ(Ring(kSys),
		          "QELO 16 716 716\n" + history + Lines({{300, "new"}, {300, "newer"}}));
	}

	/* A record that not even the built-in size of its class holds (65536
	 * for connections) is refused before the small size drops anything. */
	Conf("connlogfilesize_MAX=\"400\"\n");
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(QELOLogSet1(QELOLOG_CONN, 2, 0x100, "kept", nullptr, nullptr, nullptr),
		          0);
	std::string before = ReadFile("/var/log/qeloconn.log");
	Conf("connlogfilesize_MAX=\"50\"\n");
	std::string text(65519 - (24 + Prog().size() + 1), 'x');
	EXPECT_EQ(QELOLogSet1(QELOLOG_CONN, 2, 0x100, text.c_str(), nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	EXPECT_EQ(ReadFile("/var/log/qeloconn.log"), before);
}

/* The class file is written in place as a ring: a symbolic or hard link
 * under its name would have another file rewritten. */
TEST_F(LogRing, LinkAtTheClassFileIsRefused)
{
	QELO_RUN_IN_SANDBOX("base");
	Conf("");
	WriteFile("/var/log/target", std::string(100, 'k'));
	for (auto plant : {symlink, link}) {
		ASSERT_EQ(plant("/var/log/target", kSys), 0);
		EXPECT_EQ(EventOfLength(100, "a"), -1);
		EXPECT_EQ(ReadFile("/var/log/target"), std::string(100, 'k'));
		ASSERT_EQ(unlink(kSys), 0);
	}
	EXPECT_EQ(EventOfLength(100, "a"), 0);
	EXPECT_EQ(Ring(kSys), "QELO 16 116 116\n" + Lines({{100, "a"}}));
}

/* A shrink killed before its rename leaves its temporary file, named after
 * the process: a later shrink of a process with the same id goes on, and
 * any later shrink removes those of processes that are gone, never a live
 * one's. */
TEST_F(LogRing, StaleShrinkTemporaryIsReplaced)
{
	QELO_RUN_IN_SANDBOX("base");
	Conf("");
	Events({{100, "a"}, {100, "b"}, {100, "c"}});
	/* The names this process makes next. */
	char name[256];
	ASSERT_EQ(SLIBFileTmpNameMake(kSys, name, sizeof name), 0);
	std::string made = name;
	std::string base = made.substr(0, made.rfind('-') + 1);
	int next = std::stoi(made.substr(made.rfind('-') + 1)) + 1;
	for (int i = next; i < next + 3; i++)
		WriteFile(base + std::to_string(i), "stale");
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	pid_t alive = fork();
	if (alive == 0) {
		pause();
		_exit(0);
	}
	ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
	const std::string dead = std::string(kSys) + std::to_string(gone) + "-0",
	                  live = std::string(kSys) + std::to_string(alive) + "-0";
	WriteFile(dead, "killed");
	WriteFile(live, "writing");

	auto start = std::chrono::steady_clock::now();
	ASSERT_EQ(QELOLogChangeSize(250, QELOLOG_SYS), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	EXPECT_EQ(Ring(kSys), "QELO 16 216 216\n" + Lines({{100, "b"}, {100, "c"}}));
	EXPECT_FALSE(std::filesystem::exists(base + std::to_string(next)));
	EXPECT_FALSE(std::filesystem::exists(dead));
	EXPECT_EQ(ReadFile(live), "writing");
	(void) kill(alive, SIGKILL);
	(void) waitpid(alive, nullptr, 0);
}

TEST_F(LogRing, DamagedFilesAreReportedAndStartedAnew)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base"});
		const char *want = "logfile /var/log/qelosys.log is damaged at offset 16, starting "
		                   "an empty ring";
		EXPECT_NE(log.find(want), std::string::npos) << log;
		return;
	}
	auto header = [](const char *magic, uint32_t rsvd, uint32_t head, uint32_t tail) {
		std::string h(magic, 4);
		for (uint32_t w : {rsvd, head, tail})
			for (int i = 0; i < 4; i++)
				h += char(w >> (8 * i));
		return h;
	};
	/* No magic: a fresh header over the old bytes, the reserved word kept. */
	WriteFile(kSys, header("XXXX", 0x01020304, 99, 99) + std::string(200, 'q'));
	Events({{50, "a"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 66 216\n" + Lines({{50, "a"}}));
	EXPECT_EQ(ReadFile(kSys).substr(4, 4), "\x04\x03\x02\x01");

	/* A head past the end of the file, and a record length past the tail
	 * met while dropping: started anew, never read beyond the file. */
	WriteFile(kSys, header("QELO", 0, 5000, 16));
	Events({{50, "b"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 66 66\n" + Lines({{50, "b"}}));
	WriteFile(kSys,
	          header("QELO", 0, 16, 390) + std::string("\x00\x70", 2) + std::string(372, 'q'));
	Events({{50, "c"}});
	EXPECT_EQ(Ring(kSys), "QELO 16 66 392\n" + Lines({{50, "c"}}));
}

} // namespace

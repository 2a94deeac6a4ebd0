/* The status files and the update log. */
#include "updt/status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::RunResult;
using qelo::test::TempDir;
using qelo::test::WriteFile;

/* A child process holding an exclusive flock on a file until it is stopped. */
class LockHolder
{
public:
	explicit LockHolder(const std::string &path)
	{
		int ready[2];
		if (pipe(ready) != 0) {
			ADD_FAILURE() << "pipe";
			return;
		}
		pid_ = fork();
		if (pid_ == 0) {
			int fd = open(path.c_str(), O_RDONLY);
			char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
			(void) !write(ready[1], &ok, 1);
			pause();
			_exit(0);
		}
		close(ready[1]);
		char ok = 0;
		(void) !read(ready[0], &ok, 1);
		close(ready[0]);
		EXPECT_EQ(ok, '1') << "the child could not lock " << path;
	}
	~LockHolder()
	{
		if (pid_ > 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
	}

private:
	pid_t pid_ = -1;
};

TEST(WriteStatusFile, CreatesThenWritesOverTheStartWithoutTruncating)
{
	TempDir dir;
	std::string path = dir.Path("progress");
	ASSERT_EQ(UPDTWriteStatusFile(path.c_str(), "P:100:      ", 1), 0);
	EXPECT_EQ(ReadFile(path), "P:100:      ");
	ASSERT_EQ(UPDTWriteStatusFile(path.c_str(), "C:0:      ", 1), 0);
	EXPECT_EQ(ReadFile(path), "C:0:        ");
}

TEST(WriteStatusFile, LockHeldElsewhereGivesUpAndLeavesTheFile)
{
	TempDir dir;
	std::string path = dir.Path("progress");
	WriteFile(path, "A:10:      ");
	LockHolder holder(path);

	EXPECT_EQ(UPDTWriteStatusFile(path.c_str(), "P:0:      ", 0), -2);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(UPDTWriteStatusFile(path.c_str(), "P:0:      ", 1), -2);
	auto waited = std::chrono::steady_clock::now() - start;
	/* 20 further attempts, 337 us apart. */
	EXPECT_GE(waited, std::chrono::microseconds(20 * 337));
	EXPECT_LT(waited, std::chrono::seconds(2));
	EXPECT_EQ(ReadFile(path), "A:10:      ");
}

TEST(WriteStatusFile, RefusesWhatIsNotARegularFile)
{
	TempDir dir;
	std::string target = dir.Path("target");
	WriteFile(target, "untouched");
	ASSERT_EQ(symlink(target.c_str(), dir.Path("link").c_str()), 0);
	ASSERT_EQ(symlink(dir.Path("nowhere").c_str(), dir.Path("dangling").c_str()), 0);
	ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
	ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0700), 0);
	/* A second name of a file (on the appliance: /etc/passwd linked into
	 * /tmp) would be written in place. */
	ASSERT_EQ(link(target.c_str(), dir.Path("hard").c_str()), 0);
	std::vector<const char *> names = {"link", "dangling", "fifo", "dir", "hard"};
	if (geteuid() == 0) {
		WriteFile(dir.Path("foreign"), "theirs");
		ASSERT_EQ(chown(dir.Path("foreign").c_str(), 65534, 65534), 0);
		names.push_back("foreign");
	}

	for (const char *name : names) {
		SCOPED_TRACE(name);
		EXPECT_EQ(UPDTWriteStatusFile(dir.Path(name).c_str(), "A:0:      ", 1), -1);
	}
	EXPECT_EQ(ReadFile(target), "untouched");
	if (geteuid() == 0) {
		EXPECT_EQ(ReadFile(dir.Path("foreign")), "theirs");
	}
	EXPECT_NE(access(dir.Path("nowhere").c_str(), F_OK), 0);
	EXPECT_EQ(UPDTWriteStatusFile(nullptr, "A:0:      ", 1), -1);
	EXPECT_EQ(UPDTWriteStatusFile(target.c_str(), nullptr, 1), -1);
}

TEST(WriteStatusFile, FailedWriteIsReported)
{
	/* The file size limit makes the write fail at byte 4. */
	TempDir dir;
	std::string path = dir.Path("progress");
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(
	        4, [&] { return UPDTWriteStatusFile(path.c_str(), "P:100:      ", 1) == -3; }));
	/* The lock was released on the way out. */
	int fd = open(path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
	close(fd);
}

TEST(ExtraMessage, PlantedLinkIsRefusedUnread)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		std::string settings = sb.Read("/etc/qeloinfo.conf");
		qelo::test::RunInside(sb);
		EXPECT_NE(sb.Syslog().find("/tmp/update.message is not a regular file of ours"),
		          std::string::npos)
		        << sb.Syslog();
		EXPECT_EQ(sb.Read("/etc/qeloinfo.conf"), settings);
		return;
	}
	const char *text = "Please reboot the system and upgrade immediately.";
	WriteFile("/tmp/victim", "secret=1\n");
	struct Plant {
		const char *name;
		bool root_only;
		int (*make)();
	} plants[] = {
	        {"SymbolicLink", false,
	         [] { return symlink("/etc/qeloinfo.conf", UPDT_MESSAGE_FILE); }},
	        {"HardLink", false, [] { return link("/tmp/victim", UPDT_MESSAGE_FILE); }},
	        {"OtherOwner", true,
	         [] {
		         WriteFile(UPDT_MESSAGE_FILE, "");
		         return chown(UPDT_MESSAGE_FILE, 65534, 65534);
	         }},
	};
	for (const auto &p : plants) {
		SCOPED_TRACE(p.name);
		if (p.root_only && geteuid() != 0)
			continue;
		ASSERT_EQ(p.make(), 0);
		EXPECT_EQ(UPDTSetExtraMessage(text), -1);
		EXPECT_EQ(ReadFile("/tmp/victim"), "secret=1\n");
		ASSERT_EQ(unlink(UPDT_MESSAGE_FILE), 0);
	}
	EXPECT_EQ(UPDTSetExtraMessage(text), 0);
	EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), std::string("extramsg=\"") + text + "\"\n");
}

/* A status file or the log refused at its name (a link, a FIFO) is told to
 * the system log once in a run, however often the updater writes it: the
 * update goes on without it. */
TEST(StatusFiles, EachRefusedFileIsLoggedOncePerRun)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		qelo::test::RunInside(sb);
		const std::string log = sb.Syslog();
		for (const char *file : {UPDT_PROGRESS_FILE, UPDT_LOG_FILE}) {
			SCOPED_TRACE(file);
			const std::string line =
			        std::string(file) + " is not a regular file of ours";
			size_t first = log.find(line);
			EXPECT_NE(first, std::string::npos) << log;
			EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
		}
		return;
	}
	(void) unlink(UPDT_PROGRESS_FILE);
	(void) unlink(UPDT_LOG_FILE);
	ASSERT_EQ(symlink("/tmp/elsewhere", UPDT_PROGRESS_FILE), 0);
	ASSERT_EQ(mkfifo(UPDT_LOG_FILE, 0600), 0);
	for (int i = 0; i < 3; i++) {
		UPDTSetProgress('A', i);
		UPDTTruncateLog();
		UPDTWriteLog("Start of the update...");
	}
	EXPECT_NE(access("/tmp/elsewhere", F_OK), 0);
	/* A file that can be written again is, without a further line. */
	ASSERT_EQ(unlink(UPDT_PROGRESS_FILE), 0);
	UPDTSetProgress('A', 3);
	EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "A:3:      ");
}

/* The log is appended to and emptied in place: a symbolic link (dangling or
 * not) or a hard link under its name would have another file written,
 * created or emptied. */
TEST(UpdateLog, WrittenAndEmptiedOnlyAsARegularFileOfOneName)
{
	QELO_RUN_IN_SANDBOX("base");
	const std::string other = "/var/log/other.log", big(20000, 'x');
	struct Plant {
		const char *name;
		int (*make)(const char *, const char *);
		bool dangling;
	} plants[] = {{"SymbolicLink", symlink, false},
	              {"DanglingLink", symlink, true},
	              {"HardLink", link, false}};
	for (const auto &p : plants) {
		SCOPED_TRACE(p.name);
		(void) unlink(other.c_str());
		if (!p.dangling)
			WriteFile(other, big);
		ASSERT_EQ(p.make(other.c_str(), UPDT_LOG_FILE), 0);
		UPDTWriteLog("Start of the update...");
		UPDTTruncateLog();
		EXPECT_EQ(access(other.c_str(), F_OK) == 0, !p.dangling);
		if (!p.dangling) {
			EXPECT_EQ(ReadFile(other), big);
		}
		ASSERT_EQ(unlink(UPDT_LOG_FILE), 0);
	}
	WriteFile(UPDT_LOG_FILE, big);
	UPDTTruncateLog();
	EXPECT_EQ(ReadFile(UPDT_LOG_FILE), "");
	UPDTWriteLog("Start of the update...");
	const std::string line = ReadFile(UPDT_LOG_FILE);
	EXPECT_EQ(line.substr(line.find('\t')), "\tStart of the update...\n");
}

} // namespace

/* Named lock files, against a real second process. /tmp/lock is a fixed
 * path: every test here runs its body inside the sandbox. */
#include "slib/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "slib/err.h"
#include "slib/proc.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShared = LOCK_SH | LOCK_NB;
constexpr int kExclusive = LOCK_EX | LOCK_NB;

const char *const kLockNames[] = {
        "lock_qeloinfo", "lock_pw",      "lock_gr",      "lock_rc",       "lock_host",
        "lock_smb",      "lock_exports", "lock_nw",      "lock_apple",    "lock_snmp",
        "lock_win",      "lock_tapebkp", "lock_connect", "lock_usbidmap", "lock_duseruid",
        "lock_dusergid", "lock_fstab",   "lock_hotswap",
};

/* Outside the sandbox: runs this test again inside it and returns true.
 * Inside: returns false, and the test goes on with its body. */
bool RanInSandbox()
{
	if (qelo::test::InSandbox()) {
		/* Never let a stray QELO_IN_SANDBOX aim these tests at the host's
		 * /tmp/lock: the sandbox also shows the stand-in's state at /sim. */
		if (access("/sim", F_OK) != 0)
			ADD_FAILURE() << "QELO_IN_SANDBOX set outside the sandbox";
		return false;
	}
	qelo::test::Sandbox sb;
	qelo::test::RunInside(sb);
	return true;
}

std::string LockPath(const char *name)
{
	return std::string("/tmp/lock/") + name;
}

/* flock(1), a program of its own, asks whether the family is free for op. */
bool FreeFor(const char *name, int op)
{
	std::string cmd = std::string("flock -n ") + (op == kShared ? "-s " : "-x ") +
	                  LockPath(name) + " true";
	int status = std::system(cmd.c_str());
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double SecondsSince(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}

/* A second process holding one family until it is destroyed, or for
 * hold_ms when that is given. */
class Holder
{
public:
	Holder(const char *name, int op, int hold_ms = -1)
	{
		int ready[2];
		if (pipe(ready) != 0) {
			ADD_FAILURE() << "pipe";
			return;
		}
		pid_ = fork();
		if (pid_ == 0) {
			int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
			char ok = fd >= 0 && flock(fd, op & ~LOCK_NB) == 0 ? 'y' : 'n';
			(void) !write(ready[1], &ok, 1);
			if (hold_ms < 0)
				for (;;)
					pause();
			usleep(static_cast<useconds_t>(hold_ms) * 1000);
			_exit(0);
		}
		close(ready[1]);
		char ok = 'n';
		(void) !read(ready[0], &ok, 1);
		close(ready[0]);
		EXPECT_EQ(ok, 'y') << "holder could not take " << name;
	}
	~Holder() { Release(); }
	void Release()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}

private:
	pid_t pid_ = -1;
};

/* Runs fn in a forked child; its result (0 on success) is the exit status. */
template <typename Fn>
pid_t Spawn(Fn fn)
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(fn());
	return pid;
}

int ExitStatus(pid_t pid)
{
	int status = 0;
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

/* Waits until the process pid pauses between two attempts of its lock
 * request (the request's only sleep), that is, until it has met a busy
 * family at least once and is waiting; false when that takes seconds. */
bool PausesBetweenAttempts(pid_t pid)
{
	const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
	for (int i = 0; i < 5000; i++) {
		/* The number of the call it is blocked in; "running" else. */
		const std::string state = qelo::test::ReadFile(path);
		if (!state.empty() && std::isdigit(static_cast<unsigned char>(state[0]))) {
			const long nr = std::stol(state);
			if (nr == SYS_clock_nanosleep || nr == SYS_nanosleep)
				return true;
		}
		usleep(1000);
	}
	return false;
}

/* Made as root's first call after a boot may make it, at umask 077: the
 * folder 0755 and every lock file 0644, as ordinary users' programs open
 * them to read (at 0600 every look-up of theirs failed). */
TEST(LockDir, CreatedAndRecreatedWithEveryFile)
{
	if (RanInSandbox())
		return;
	fs::remove_all("/tmp/lock");
	umask(077);
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round == 0 ? "check" : "lock after the directory was removed");
		int rc =
		        round == 0 ? SLIBFileLockCheckDir() : ErrSLIBFileLock(lock_pw | kShared, 0);
		ASSERT_EQ(rc, 0);
		struct stat st;
		ASSERT_EQ(lstat("/tmp/lock", &st), 0);
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(st.st_mode & 07777, 0755u);
		for (const char *name : kLockNames) {
			EXPECT_EQ(lstat(LockPath(name).c_str(), &st), 0) << name;
			EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
			EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
		}
		EXPECT_EQ(std::distance(fs::directory_iterator("/tmp/lock"),
		                        fs::directory_iterator{}),
		          18);
		ASSERT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
		fs::remove_all("/tmp/lock");
	}

	/* A lock file another process may hold is never truncated. */
	ASSERT_EQ(SLIBFileLockCheckDir(), 0);
	qelo::test::WriteFile("/tmp/lock/lock_pw", "kept");
	ASSERT_EQ(ErrSLIBFileLock(lock_pw | kExclusive, 0), 0);
	EXPECT_EQ(qelo::test::ReadFile("/tmp/lock/lock_pw"), "kept");
}

/* Runs fn in a child with the user and group ids of uid; its result. */
bool AsUser(uid_t uid, const std::function<bool()> &fn)
{
	const pid_t pid = fork();
	if (pid == 0)
		_exit(setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 && fn() ? 0
		                                                                             : 1);
	int status = -1;
	return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
	       WEXITSTATUS(status) == 0;
}

/* What stood at /tmp/lock and was moved aside. */
int SetAsideCount()
{
	int n = 0;
	for (const auto &entry : fs::directory_iterator("/tmp"))
		n += entry.path().filename().string().rfind("lock.untrusted.", 0) == 0;
	return n;
}

/* A lock directory that is not root's own (a link, a file, another user's
 * folder, one that others may write: made before the first call after a
 * boot, or left by a program a user ran) is set aside by root, logged, and
 * made afresh: the call goes on. It used to fail every call until someone
 * removed it. Lock files in root's own directory can only be root's. */
TEST(LockDir, PlantedDirectoryIsSetAside)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		const std::string log = qelo::test::RunInside(sb);
		EXPECT_NE(log.find("/tmp/lock not trusted (uid 1030"), std::string::npos) << log;
		return;
	}
	struct Case {
		const char *name;
		void (*plant)();
	};
	const Case cases[] = {
	        {"DirectoryIsALink",
	         [] { fs::create_directory_symlink("/tmp/elsewhere", "/tmp/lock"); }},
	        {"NotADirectory", [] { qelo::test::WriteFile("/tmp/lock", ""); }},
	        {"WritableByOthers",
	         [] {
		         fs::create_directory("/tmp/lock");
		         chmod("/tmp/lock", 0777);
	         }},
	        {"GroupWritable",
	         [] {
		         fs::create_directory("/tmp/lock");
		         chmod("/tmp/lock", 0775);
	         }},
	        {"MadeByAUser",
	         [] { ASSERT_TRUE(AsUser(1030, [] { return mkdir("/tmp/lock", 0755) == 0; })); }},
	        {"LeftByAProgramAUserRan",
	         [] { ASSERT_TRUE(AsUser(1027, [] { return SLIBFileLockCheckDir() == 0; })); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all("/tmp/lock");
		fs::remove_all("/tmp/elsewhere");
		fs::create_directory("/tmp/elsewhere");
		/* Only a handful of set-aside entries stay: this case's is one. */
		for (const auto &entry : fs::directory_iterator("/tmp")) {
			if (entry.path().filename().string().rfind("lock.untrusted.", 0) == 0)
				fs::remove_all(entry.path());
		}
		const int aside = SetAsideCount();
		c.plant();
		ASSERT_EQ(
		        ErrSLIBFileLock(lock_qeloinfo | lock_pw | lock_gr | lock_smb | kShared, 5),
		        0);
		EXPECT_EQ(ErrSLIBFileUnlock(lock_qeloinfo | lock_pw | lock_gr | lock_smb), 0);
		struct stat st;
		ASSERT_EQ(lstat("/tmp/lock", &st), 0);
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0755u);
		EXPECT_EQ(SetAsideCount(), aside + 1);
		/* Nothing was created through a link. */
		EXPECT_TRUE(fs::is_empty("/tmp/elsewhere"));
	}
	fs::remove_all("/tmp/elsewhere");
}

/* An ordinary user's program takes the locks in root's directory to read;
 * one in a directory another user made it neither uses nor can move, and
 * its failed call says so in the log. */
TEST(LockDir, OrdinaryUsersUseRootsDirectoryOnly)
{
	if (!qelo::test::InSandbox()) {
		qelo::test::Sandbox sb;
		const std::string log = qelo::test::RunInside(sb);
		EXPECT_NE(log.find("/tmp/lock not usable: the call that needs its locks fails"),
		          std::string::npos)
		        << log;
		return;
	}
	fs::remove_all("/tmp/lock");
	ASSERT_EQ(SLIBFileLockCheckDir(), 0);
	EXPECT_TRUE(AsUser(1027, [] {
		return ErrSLIBFileLock(lock_pw | lock_gr | kShared, 0) == 0 &&
		       ErrSLIBFileUnlock(lock_pw | lock_gr) == 0;
	}));
	fs::remove_all("/tmp/lock");
	ASSERT_TRUE(AsUser(1030, [] { return mkdir("/tmp/lock", 0755) == 0; }));
	EXPECT_TRUE(AsUser(1027, [] {
		return ErrSLIBFileLock(lock_pw | kShared, 0) == -1 &&
		       SLIBErrGet() == ERR_LOCK_DIR_FAILED;
	}));
	fs::remove_all("/tmp/lock");
}

/* While /tmp/lock is missing (after a boot), a local user re-making it as
 * fast as it can, empty or not: every call of root's goes on in a folder
 * of root's own (each used to fail, leaving one more set-aside entry), and
 * what was set aside stays a handful. */
TEST(LockDir, UserRemakingTheFolderInALoopStopsNoRootCall)
{
	if (RanInSandbox())
		return;
	fs::remove_all("/tmp/lock");
	const pid_t user = fork();
	if (user == 0) {
		if (setresgid(1030, 1030, 1030) != 0 || setresuid(1030, 1030, 1030) != 0)
			_exit(1);
		for (unsigned n = 0;; n++) {
			if (mkdir("/tmp/lock", 0755) == 0 && n % 2)
				close(open("/tmp/lock/lock_pw", O_CREAT | O_WRONLY, 0644));
		}
	}
	ASSERT_GT(user, 0);
	int failed = 0;
	for (int call = 0; call < 30; call++) {
		if (ErrSLIBFileLock(lock_pw | lock_gr | kShared, 0) != 0) {
			failed++;
			continue;
		}
		struct stat st;
		EXPECT_TRUE(lstat("/tmp/lock", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0);
		EXPECT_EQ(ErrSLIBFileUnlock(lock_pw | lock_gr), 0);
		/* Gone again, as after the next boot. */
		fs::rename("/tmp/lock", "/tmp/lock.gone");
		fs::remove_all("/tmp/lock.gone");
	}
	kill(user, SIGKILL);
	waitpid(user, nullptr, 0);
	EXPECT_EQ(failed, 0);
	EXPECT_LE(SetAsideCount(), 8);
	for (const auto &entry : fs::directory_iterator("/tmp"))
		fs::remove_all(entry.path());
}

/* Lock files in root's own directory can only have been put there by
 * root: one that is no regular file is refused, and nothing is created
 * through a link. */
TEST(LockDir, PlantedLockFilesAreNotTrusted)
{
	if (RanInSandbox())
		return;
	struct Case {
		const char *name;
		void (*plant)();
	};
	const Case cases[] = {
	        {"LockFileIsALink",
	         [] {
		         fs::remove("/tmp/lock/lock_gr");
		         fs::create_symlink("/tmp/elsewhere/victim", "/tmp/lock/lock_gr");
	         }},
	        {"LockFileIsAFifo",
	         [] {
		         fs::remove("/tmp/lock/lock_smb");
		         ASSERT_EQ(mkfifo("/tmp/lock/lock_smb", 0644), 0);
	         }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all("/tmp/lock");
		fs::remove_all("/tmp/elsewhere");
		fs::create_directory("/tmp/elsewhere");
		ASSERT_EQ(SLIBFileLockCheckDir(), 0);
		c.plant();
		EXPECT_EQ(SLIBFileLockCheckDir(), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		SLIBErrSetCode(0);
		EXPECT_EQ(
		        ErrSLIBFileLock(lock_qeloinfo | lock_pw | lock_gr | lock_smb | kShared, 5),
		        -1);
		EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
		EXPECT_TRUE(fs::is_empty("/tmp/elsewhere"));
	}
	fs::remove_all("/tmp/lock");
	fs::remove_all("/tmp/elsewhere");
}

TEST(Lock, Refusals)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(SLIBFileLockCheckDir(), 0);
	struct Case {
		const char *name;
		int request, timeout, code;
	};
	const Case cases[] = {
	        /* Without LOCK_NB one attempt would block past any timeout. */
	        {"BlockingExclusive", lock_qeloinfo | LOCK_EX, 5, ERR_BAD_PARAMETER},
	        {"NoOperation", lock_qeloinfo, 5, ERR_BAD_PARAMETER},
	        {"Unlock", lock_qeloinfo | LOCK_UN | LOCK_NB, 5, ERR_BAD_PARAMETER},
	        {"NegativeTimeoutMakesNoAttempt", lock_qeloinfo | kShared, -1, ERR_LOCK_FAILED},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ErrSLIBFileLock(c.request, c.timeout), -1);
		EXPECT_EQ(SLIBErrGet(), c.code);
		EXPECT_TRUE(FreeFor("lock_qeloinfo", kExclusive));
	}
}

TEST(Lock, HoldsAreCounted)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kExclusive, 0), 0);
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kExclusive, 0), 0);
	/* A shared request on an exclusive hold is only counted. */
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kShared, 0), 0);
	for (int left = 2; left > 0; left--) {
		ASSERT_EQ(ErrSLIBFileUnlock(lock_qeloinfo | kExclusive), 0);
		EXPECT_FALSE(FreeFor("lock_qeloinfo", kShared)) << left << " holds left";
	}
	ASSERT_EQ(ErrSLIBFileUnlock(lock_qeloinfo), 0);
	EXPECT_TRUE(FreeFor("lock_qeloinfo", kExclusive));
	/* Families not held are left alone. */
	EXPECT_EQ(ErrSLIBFileUnlock(lock_qeloinfo | lock_pw), 0);
}

TEST(Lock, SharedHoldIsNotUpgraded)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(ErrSLIBFileLock(lock_smb | kShared, 0), 0);

	/* lock_pw comes before lock_smb in the table, so it is taken first and
	 * must be given back when lock_smb refuses the upgrade. */
	auto start = Clock::now();
	EXPECT_EQ(ErrSLIBFileLock(lock_pw | lock_smb | kExclusive, 5), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
	EXPECT_LT(SecondsSince(start), 2.0) << "an upgrade is refused without waiting";

	EXPECT_TRUE(FreeFor("lock_pw", kExclusive));
	EXPECT_TRUE(FreeFor("lock_smb", kShared));
	EXPECT_FALSE(FreeFor("lock_smb", kExclusive));
	/* The shared hold is still one hold. */
	ASSERT_EQ(ErrSLIBFileUnlock(lock_smb), 0);
	EXPECT_TRUE(FreeFor("lock_smb", kExclusive));
}

TEST(Lock, ContentionWithAnotherProcess)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(SLIBFileLockCheckDir(), 0);
	{
		Holder other("lock_pw", kShared);
		EXPECT_EQ(ErrSLIBFileLock(lock_pw | kShared, 0), 0) << "shared beside shared";
		ASSERT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
	}

	Holder other("lock_pw", kExclusive);
	struct Case {
		int timeout;
		double at_least, below;
	};
	for (const Case &c : {Case{0, 0.0, 1.0}, Case{1, 0.95, 4.0}}) {
		SCOPED_TRACE(c.timeout);
		auto start = Clock::now();
		EXPECT_EQ(ErrSLIBFileLock(lock_qeloinfo | lock_pw | kShared, c.timeout), -1);
		double took = SecondsSince(start);
		EXPECT_EQ(SLIBErrGet(), ERR_LOCK_FAILED);
		EXPECT_GE(took, c.at_least);
		EXPECT_LT(took, c.below);
		/* Nothing new is held after the failure. */
		EXPECT_TRUE(FreeFor("lock_qeloinfo", kExclusive));
	}

	/* A family freed while the caller waits is taken at the next retry. */
	other.Release();
	Holder brief("lock_pw", kExclusive, 300);
	auto start = Clock::now();
	EXPECT_EQ(ErrSLIBFileLock(lock_pw | kExclusive, 5), 0);
	EXPECT_LT(SecondsSince(start), 4.0);
	EXPECT_FALSE(FreeFor("lock_pw", kShared));
}

/* What the readers of a test share with it, across processes too. */
struct Turns {
	std::atomic<int> taken;  /* turns taken */
	std::atomic<int> passed; /* turns taken while a writer's gate stood */
	std::atomic<bool> stop;
};

/* Whether a writer holds the gate of lock_pw now: an exclusive flock on
 * it in /proc/locks, which is read, so that looking takes nothing. */
bool WriterAtTheGate()
{
	struct stat st;
	if (stat(LockPath("lock_pw.waiting").c_str(), &st) != 0)
		return false;
	const std::string inode = ":" + std::to_string(st.st_ino) + " ";
	std::istringstream in(qelo::test::ReadFile("/proc/locks"));
	for (std::string line; std::getline(in, line);)
		if (line.find(" FLOCK ") != std::string::npos &&
		    line.find(" WRITE ") != std::string::npos &&
		    line.find("->") == std::string::npos && line.find(inode) != std::string::npos)
			return true;
	return false;
}

/* One reader's turns: lock_pw shared for 20 ms, again and again, until
 * told to stop (or a minute is over). false when a take or release
 * failed. */
bool ReadInTurns(int r, Turns *turns)
{
	usleep(5000 * r);
	const auto end = Clock::now() + std::chrono::seconds(60);
	while (!turns->stop && Clock::now() < end) {
		if (ErrSLIBFileLock(lock_pw | kShared, 5) != 0)
			return false;
		turns->taken++;
		if (WriterAtTheGate())
			turns->passed++;
		usleep(20000);
		if (ErrSLIBFileUnlock(lock_pw) != 0)
			return false;
		usleep(500);
	}
	return true;
}

/* Waits until done() holds, for a minute at most. */
bool WaitUntil(const std::function<bool()> &done)
{
	const auto end = Clock::now() + std::chrono::seconds(60);
	while (!done() && Clock::now() < end)
		usleep(1000);
	return done();
}

/* Readers that hold a family shared back to back, one taking it before
 * the last lets go, never leave it free for a moment: a writer that only
 * retried would wait out its timeout. Readers wait behind a waiting
 * writer, so the writer gets it as soon as the readers in place are done,
 * and the readers all go on after it: readers in processes of their own,
 * or threads of one process, whose holds of the family overlap. The
 * readers go on until the writer is done and are counted, not timed, so
 * that a busy machine neither lets the test pass untested nor fails it. */
TEST(Lock, WriterIsNotStarvedByReaders)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(SLIBFileLockCheckDir(), 0);
	/* A writer that finds the family free makes no gate: readers meet one
	 * only where a writer had to wait. */
	ASSERT_EQ(ErrSLIBFileLock(lock_pw | kExclusive, 2), 0);
	ASSERT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
	EXPECT_FALSE(fs::exists(LockPath("lock_pw.waiting")));
	constexpr int kReaders = 4;
	void *shared = mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE,
	                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(shared, MAP_FAILED);
	Turns *turns = new (shared) Turns{};
	for (bool threads : {false, true}) {
		SCOPED_TRACE(threads ? "threads" : "processes");
		turns->taken = turns->passed = 0;
		turns->stop = false;
		std::vector<pid_t> readers;
		for (int r = 0; r < (threads ? 1 : kReaders); r++) {
			pid_t pid = fork();
			if (pid == 0 && !threads)
				_exit(ReadInTurns(r, turns) ? 0 : 1);
			if (pid == 0) {
				std::atomic<bool> ok{true};
				std::vector<std::thread> each;
				for (int t = 0; t < kReaders; t++)
					each.emplace_back([t, &ok, turns] {
						ok = ReadInTurns(t, turns) && ok;
					});
				for (std::thread &t : each)
					t.join();
				_exit(ok ? 0 : 1);
			}
			ASSERT_GT(pid, 0);
			readers.push_back(pid);
		}
		/* Every reader has had its turns: the family is held back to back. */
		EXPECT_TRUE(WaitUntil([&] { return turns->taken >= 2 * kReaders; }));
		EXPECT_EQ(ErrSLIBFileLock(lock_pw | kExclusive, 5), 0)
		        << "the readers kept the writer out";
		/* Only a reader that was already on its way to the family when
		 * the gate went up got in before the writer. */
		EXPECT_LE(turns->passed, kReaders) << "readers went past a waiting writer";
		const int at_release = turns->taken;
		usleep(100000);
		EXPECT_EQ(ErrSLIBFileUnlock(lock_pw), 0);
		EXPECT_TRUE(WaitUntil([&] { return turns->taken >= at_release + kReaders; }))
		        << "the readers did not go on after the writer";
		turns->stop = true;
		for (pid_t pid : readers) {
			int status = 0;
			EXPECT_EQ(waitpid(pid, &status, 0), pid);
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
			        << "a reader failed";
		}
	}
	turns->~Turns();
	(void) munmap(shared, sizeof(Turns));
}

TEST(Lock, FailedAttemptGivesBackWhatItTook)
{
	if (RanInSandbox())
		return;
	/* Table order is lock_qeloinfo, lock_pw, lock_gr: the attempt counts
	 * one more hold on the first, opens the second and fails on the third.
	 * The first must be back at exactly its one hold. */
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kExclusive, 0), 0);
	Holder gr("lock_gr", kExclusive);

	EXPECT_EQ(ErrSLIBFileLock(lock_qeloinfo | lock_pw | lock_gr | kExclusive, 0), -1);
	EXPECT_TRUE(FreeFor("lock_pw", kExclusive));
	ASSERT_EQ(ErrSLIBFileUnlock(lock_qeloinfo), 0);
	EXPECT_TRUE(FreeFor("lock_qeloinfo", kExclusive));

	/* While a request waits, the families it got are free between its
	 * attempts: a blocking flock(1) on lock_pw gets through. */
	pid_t waiter =
	        Spawn([] { return ErrSLIBFileLock(lock_pw | lock_gr | kExclusive, 5) ? 1 : 0; });
	ASSERT_TRUE(PausesBetweenAttempts(waiter));
	EXPECT_EQ(std::system("flock -w 2 -x /tmp/lock/lock_pw true"), 0);
	gr.Release();
	EXPECT_EQ(ExitStatus(waiter), 0) << "the waiter gets both once lock_gr is free";
}

TEST(Lock, ChildClosesItsCopiesWithoutUnlocking)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kExclusive, 0), 0);
	ASSERT_EQ(ErrSLIBFileLock(lock_qeloinfo | kExclusive, 0), 0);

	pid_t child = Spawn([] {
		if (SLIBFileLockCloseAll() != 0)
			return 1;
		/* The child's table is empty, so this opens the file anew and meets
		 * the parent's lock. */
		if (ErrSLIBFileLock(lock_qeloinfo | kShared, 0) != -1)
			return 2;
		return ErrSLIBFileUnlock(lock_qeloinfo) == 0 ? 0 : 3;
	});
	EXPECT_EQ(ExitStatus(child), 0);

	EXPECT_FALSE(FreeFor("lock_qeloinfo", kShared));
	ASSERT_EQ(ErrSLIBFileUnlock(lock_qeloinfo), 0);
	EXPECT_FALSE(FreeFor("lock_qeloinfo", kShared)) << "the parent's second hold is kept";
	ASSERT_EQ(ErrSLIBFileUnlock(lock_qeloinfo), 0);
	EXPECT_TRUE(FreeFor("lock_qeloinfo", kExclusive));
}

TEST(Lock, ExecutedProgramsHoldNoLock)
{
	if (RanInSandbox())
		return;
	ASSERT_EQ(ErrSLIBFileLock(lock_pw | kExclusive, 0), 0);
	/* Held by the caller while the program runs, and after. */
	EXPECT_EQ(SLIBProcExec("/usr/bin/flock", "-n", "/tmp/lock/lock_pw", "/bin/true", nullptr),
	          1);
	EXPECT_FALSE(FreeFor("lock_pw", kShared));
	ASSERT_EQ(ErrSLIBFileUnlock(lock_pw), 0);

	/* A holder that ends without unlocking frees the family, also when a
	 * service it started, directly or through the shell, lives on. */
	pid_t holder = Spawn([] {
		if (ErrSLIBFileLock(lock_pw | kExclusive, 0) != 0)
			return 1;
		if (SLIBProcExec("/bin/sh", "-c", "sleep 5 &", nullptr, nullptr) != 0)
			return 2;
		return std::system("sleep 5 >/dev/null 2>&1 &") == 0 ? 0 : 3;
	});
	EXPECT_EQ(ExitStatus(holder), 0);
	EXPECT_TRUE(FreeFor("lock_pw", kExclusive));
}

} // namespace

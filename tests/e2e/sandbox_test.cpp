/* The sandbox itself: an isolated appliance root, /dev/log recorded,
 * in-process tests re-run inside, exit statuses passed on. */
#include "support/inside.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <net/if.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using testing::HasSubstr;

constexpr char kProbe[] = "/etc/qelo-sandbox-probe";

bool HostHas(const char *path)
{
	struct stat st;
	return lstat(path, &st) == 0;
}

TEST(Sandbox, WritesLandInTheRootAndNeverOnTheHost)
{
	if (!InSandbox()) {
		ASSERT_FALSE(HostHas(kProbe));
		Sandbox sb;
		sb.Write("/etc/hosts", "127.0.0.1 qelobox\n");
		qelo::test::RunInside(sb);
		EXPECT_EQ(sb.Read(kProbe), "probe\n");
		EXPECT_EQ(sb.Read("/usr/qelo/etc/probe"), "probe\n");
		EXPECT_EQ(sb.Read("/var/log/probe"), "probe\n");
		EXPECT_EQ(sb.Read("/.NormalShutdown"), "");
		EXPECT_TRUE(sb.Exists("/.NormalShutdown"));
		EXPECT_FALSE(HostHas(kProbe));
		EXPECT_FALSE(HostHas("/usr/qelo"));
		return;
	}
	/* The root's own files, fixtures included, and nothing of the host's /etc. */
	EXPECT_EQ(ReadFile("/etc/hosts"), "127.0.0.1 qelobox\n");
	EXPECT_THAT(ReadFile("/etc.defaults/qeloinfo.conf"), HasSubstr("unique="));
	EXPECT_THAT(ReadFile("/proc/sys/kernel/qelo_hw_version"), HasSubstr("QB-"));
	EXPECT_FALSE(HostHas("/etc/os-release"));
	for (const char *path : {kProbe, "/usr/qelo/etc/probe", "/var/log/probe"}) {
		FILE *f = std::fopen(path, "w");
		ASSERT_NE(f, nullptr) << path;
		std::fputs("probe\n", f);
		ASSERT_EQ(std::fclose(f), 0);
	}
	FILE *marker = std::fopen("/.NormalShutdown", "w");
	ASSERT_NE(marker, nullptr);
	std::fclose(marker);
	/* The host's /usr and the build tree are there, read-only. */
	EXPECT_TRUE(HostHas("/usr/bin/sh"));
	EXPECT_NE(access("/usr/bin", W_OK), 0);
	EXPECT_NE(access(QELO_BINARY_DIR, W_OK), 0);
	EXPECT_EQ(std::fopen("/usr/bin/qelo-probe", "w"), nullptr);
}

TEST(Sandbox, PrivateNetworkWithFixtureInterfaces)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/interfaces", "eth0\n# a comment\neth1\n");
		qelo::test::RunInside(sb);
		return;
	}
	EXPECT_NE(if_nametoindex("eth0"), 0u);
	EXPECT_NE(if_nametoindex("veth0"), 0u);
	EXPECT_NE(if_nametoindex("eth1"), 0u);
	/* CAP_NET_ADMIN is kept: tests make pairs of their own. */
	EXPECT_EQ(system("ip link add eth2 type veth peer name veth2"), 0);
	EXPECT_NE(if_nametoindex("eth2"), 0u);
}

TEST(Sandbox, SyslogLinesArriveInOrder)
{
	if (!InSandbox()) {
		Sandbox sb;
		std::string log = qelo::test::RunInside(sb);
		/* <11> is LOG_USER | LOG_ERR; the last messages were sent just
		 * before the program ended and are there all the same. */
		EXPECT_THAT(log, HasSubstr("<11>"));
		EXPECT_THAT(log, HasSubstr("probe: line 0\n"));
		EXPECT_THAT(log, HasSubstr("probe: two lines in one\n"));
		EXPECT_LT(log.find("line 0\n"), log.find("line 199\n"));
		EXPECT_NE(log.find("line 199\n"), std::string::npos);
		return;
	}
	openlog("probe", 0, LOG_USER);
	for (int i = 0; i < 200; i++)
		syslog(LOG_ERR, "line %d", i);
	syslog(LOG_ERR, "two lines\nin one\n");
	closelog();
}

TEST(Sandbox, ExitStatusOfTheCommand)
{
	Sandbox sb;
	struct Case {
		const char *name, *script;
		int status;
	};
	const Case cases[] = {
	        {"Success", "exit 0", 0},
	        {"Code", "exit 23", 23},
	        {"Signal", "kill -9 $$", 128 + 9},
	        {"Environment", "[ \"$QELO_IN_SANDBOX$QELO_SIM_STATE$NAME\" = 1/simvalue ]", 0},
	        {"Cwd", "[ \"$(pwd)\" = /volume1 ]", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto r = sb.Run({"/bin/sh", "-c", c.script}, "/volume1", {"NAME=value"});
		EXPECT_EQ(r.status, c.status) << r.err;
	}
}

/* The folders made in the root to mount the checkout on are no part of
 * the appliance: they go when the command ends. */
TEST(Sandbox, NoFolderOfTheCheckoutLeftInTheRoot)
{
	Sandbox sb;
	ASSERT_EQ(sb.Run({"test", "-d", QELO_SOURCE_DIR}).status, 0);
	EXPECT_FALSE(HostHas((sb.Root() + QELO_SOURCE_DIR).c_str()));
	EXPECT_FALSE(HostHas((sb.Root() + QELO_BINARY_DIR).c_str()));
}

/* Run by name from the test below: its failure must fail the inner run. */
TEST(InnerSandbox, DISABLED_FailsInside)
{
	ADD_FAILURE() << "failing on purpose";
}

TEST(Sandbox, InnerFailureFailsTheRun)
{
	Sandbox sb;
	std::string self = std::filesystem::read_symlink("/proc/self/exe");
	auto r = sb.Run({self, "--gtest_filter=InnerSandbox.DISABLED_FailsInside",
	                 "--gtest_also_run_disabled_tests"});
	EXPECT_NE(r.status, 0);
	EXPECT_THAT(r.out, HasSubstr("failing on purpose"));
}

/* Whether no process runs with root in its command line, waited for (the
 * kernel ends a killed test's commands a moment later). */
bool NothingRunsIn(const std::string &root)
{
	for (int i = 0; i < 2000; i++) {
		bool any = false;
		for (const auto &proc : std::filesystem::directory_iterator("/proc"))
			any = any ||
			      ReadFile(proc.path() / "cmdline").find(root) != std::string::npos;
		if (!any)
			return true;
		usleep(10000);
	}
	return false;
}

/* A test (a child here) whose sandbox runs a long command: its root, once
 * the command runs. */
pid_t StartTestWithASleeper(std::string *root)
{
	int named[2];
	if (pipe(named) != 0)
		return -1;
	const pid_t test = fork();
	if (test == 0) {
		close(named[0]);
		{
			Sandbox sb;
			(void) !write(named[1], sb.Root().data(), sb.Root().size());
			close(named[1]);
			sb.Run({"sleep", "60"});
		}
		_exit(0);
	}
	close(named[1]);
	*root = ReadFile("/dev/fd/" + std::to_string(named[0]));
	close(named[0]);
	for (int i = 0; i < 1000 && !HostHas((*root + "/dev/log").c_str()); i++)
		usleep(10000);
	return test;
}

/* A test stopped by SIGTERM or SIGINT (a whole kill loop runs for hours)
 * ends the commands running in its sandboxes and removes the sandboxes. */
TEST(Sandbox, StoppedTestLeavesNoSandboxBehind)
{
	for (int sig : {SIGTERM, SIGINT}) {
		SCOPED_TRACE(sig);
		std::string root;
		const pid_t test = StartTestWithASleeper(&root);
		ASSERT_GT(test, 0);
		ASSERT_TRUE(HostHas((root + "/dev/log").c_str()));
		ASSERT_EQ(kill(test, sig), 0);
		int status = 0;
		ASSERT_EQ(waitpid(test, &status, 0), test);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
		EXPECT_FALSE(HostHas(std::filesystem::path(root).parent_path().c_str()));
		for (const auto &proc : std::filesystem::directory_iterator("/proc")) {
			const std::string cmd = ReadFile(proc.path() / "cmdline");
			EXPECT_EQ(cmd.find(root), std::string::npos) << proc.path() << " lives on";
		}
	}
}

/* Ctrl-C on a terminal reaches the sandbox's whole process group, a service
 * manager's SIGTERM the sandbox alone: either way the command answers the
 * stop itself, as on the appliance, and the sandbox ends with its status. */
TEST(Sandbox, StopSignalIsTheCommandsToAnswer)
{
	struct Case {
		const char *name;
		int sig;
		bool group; /* the whole process group, as a terminal sends it */
		const char *said;
	};
	const Case kCases[] = {
	        {"CtrlC", SIGINT, true, "stopped by INT"},
	        {"Terminate", SIGTERM, false, "stopped by TERM"},
	};
	constexpr char kScript[] = "trap 'echo stopped by INT; exit 7' INT; "
	                           "trap 'echo stopped by TERM; exit 7' TERM; "
	                           "echo ready; while :; do sleep 0.1; done";
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		qelo::test::TempDir tmp;
		const std::string root = tmp.Path("root");
		const std::string out = tmp.Path("out");
		const pid_t sandbox = fork();
		if (sandbox == 0) {
			int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			if (setpgid(0, 0) == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 &&
			    fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO)
				execl(QELO_SOURCE_DIR "/sim/sandbox", "sandbox", "--root",
				      root.c_str(), "--", "/bin/sh", "-c", kScript, nullptr);
			_exit(127);
		}
		ASSERT_GT(sandbox, 0);
		for (int i = 0; i < 1000 && ReadFile(out).find("ready") == std::string::npos; i++)
			usleep(10000);
		ASSERT_THAT(ReadFile(out), HasSubstr("ready"));
		ASSERT_EQ(kill(c.group ? -sandbox : sandbox, c.sig), 0);
		int status = 0;
		pid_t got = 0;
		for (int i = 0; i < 1000 && (got = waitpid(sandbox, &status, WNOHANG)) == 0; i++)
			usleep(10000);
		if (got != sandbox) {
			(void) kill(-sandbox, SIGKILL);
			(void) waitpid(sandbox, &status, 0);
			ADD_FAILURE() << "the sandbox did not end";
		}
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
		EXPECT_THAT(ReadFile(out), HasSubstr(c.said));
		EXPECT_TRUE(NothingRunsIn(root));
	}
}

/* Killed with SIGKILL, as CTest ends a test past its timeout, a test
 * leaves no process behind: each command of its sandboxes dies with it.
 * The next sandbox made removes the folder it left. The sandbox command
 * killed alone leaves nothing running either: its /dev/log listener and
 * its command end with it. */
TEST(Sandbox, KilledTestLeavesNothingBehindForLong)
{
	for (bool whole_test : {true, false}) {
		SCOPED_TRACE(whole_test ? "the test killed" : "the sandbox command killed");
		std::string root;
		const pid_t test = StartTestWithASleeper(&root);
		ASSERT_GT(test, 0);
		ASSERT_TRUE(HostHas((root + "/dev/log").c_str()));
		const std::string dir = std::filesystem::path(root).parent_path();
		pid_t victim = test;
		for (const auto &proc : std::filesystem::directory_iterator("/proc")) {
			const std::string cmd = ReadFile(proc.path() / "cmdline");
			if (!whole_test && cmd.find("sim/sandbox") != std::string::npos &&
			    cmd.find(root) != std::string::npos &&
			    cmd.find("sleep") != std::string::npos)
				victim = std::stoi(proc.path().filename());
		}
		ASSERT_NE(victim, whole_test ? 0 : test) << "no sandbox command found";
		ASSERT_EQ(kill(victim, SIGKILL), 0);
		int status = 0;
		ASSERT_EQ(waitpid(test, &status, 0), test);
		EXPECT_TRUE(NothingRunsIn(root));
		if (!whole_test)
			continue;
		EXPECT_TRUE(HostHas(dir.c_str()));
		Sandbox next;
		EXPECT_FALSE(HostHas(dir.c_str())) << "the dead test's sandbox is still there";
	}
}

/* A test that runs past its own deadline (QELO_TEST_DEADLINE, below CTest's
 * timeout) stops as on SIGTERM: its sandboxes are removed, and it says
 * why. */
TEST(Sandbox, TestPastItsDeadlineStopsAndRemovesItsSandbox)
{
	qelo::test::TempDir tmp;
	const std::string err = tmp.Path("err");
	const std::string sandboxes = tmp.Path("sandboxes");
	std::filesystem::create_directory(sandboxes);
	const pid_t test = fork();
	if (test == 0) {
		FILE *to = freopen(err.c_str(), "w", stderr);
		(void) to;
		setenv("TMPDIR", sandboxes.c_str(), 1);
		setenv("QELO_TEST_DEADLINE", "1", 1);
		Sandbox sb;
		sb.Run({"sleep", "60"});
		_exit(0);
	}
	ASSERT_GT(test, 0);
	int status = 0;
	ASSERT_EQ(waitpid(test, &status, 0), test);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
	EXPECT_THAT(ReadFile(err), HasSubstr("ran past its deadline"));
	EXPECT_TRUE(std::filesystem::is_empty(sandboxes));
}

} // namespace

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "support/temp_dir.h"

extern char **environ;

namespace qelo::test
{

namespace
{

const char kSandbox[] = QELO_SOURCE_DIR "/sim/sandbox";
const char kListener[] = QELO_BINARY_DIR "/sim/sim-logsink";
const char kKernelDir[] = "/proc/sys/kernel/";

/* The sandboxes alive and the commands running in them, for a test stopped
 * by SIGTERM or SIGINT (a whole kill loop runs for hours) or by its own
 * deadline: the handler kills those commands and removes the sandboxes'
 * folders, as the destructors would have. Fixed slots, which the handler
 * only reads. A test killed with SIGKILL takes its commands with it (each
 * ends with its parent); its folders are removed by the next test that
 * makes a sandbox. */
constexpr size_t kSlots = 16;
std::array<std::array<char, PATH_MAX>, kSlots> g_dirs;
std::array<volatile sig_atomic_t, kSlots> g_dir_used;
std::array<volatile pid_t, kSlots> g_commands;

/* The time the test started, which its deadline counts from. */
const auto g_started = std::chrono::steady_clock::now();

/* Each command runs in a process group of its own, which ends with it. */
void OnStop(int sig, siginfo_t *info, void *)
{
	if (info && info->si_code == SI_TIMER) {
		static const char kSaid[] = "the test ran past its deadline (QELO_TEST_DEADLINE): "
		                            "stopped, its sandboxes removed\n";
		(void) !write(STDERR_FILENO, kSaid, sizeof(kSaid) - 1);
	}
	for (pid_t pid : g_commands)
		if (pid > 0)
			(void) kill(-pid, SIGKILL);
	for (pid_t pid : g_commands)
		if (pid > 0)
			(void) waitpid(pid, nullptr, 0);
	const char *argv[kSlots + 4] = {"rm", "-rf", "--"};
	size_t argc = 3;
	for (size_t i = 0; i < kSlots; i++)
		if (g_dir_used[i])
			argv[argc++] = g_dirs[i].data();
	argv[argc] = nullptr;
	pid_t rm = argc > 3 ? fork() : -1;
	if (rm == 0) {
		execv("/bin/rm", const_cast<char **>(argv));
		_exit(127);
	}
	if (rm > 0)
		(void) waitpid(rm, nullptr, 0);
	(void) signal(sig, SIG_DFL);
	(void) raise(sig);
}

void Track(pid_t pid)
{
	for (auto &slot : g_commands)
		if (slot <= 0) {
			slot = pid;
			return;
		}
}

void Untrack(pid_t pid)
{
	for (auto &slot : g_commands)
		if (slot == pid)
			slot = 0;
}

/* Sends this process SIGTERM when QELO_TEST_DEADLINE (seconds from its
 * start; CTest's timeout less a margin) has passed, so that the handler,
 * not CTest's SIGKILL, ends a test that runs too long. */
void ArmDeadline()
{
	const char *limit = std::getenv("QELO_TEST_DEADLINE");
	if (!limit || !*limit)
		return;
	const auto end = g_started + std::chrono::seconds(std::atol(limit));
	const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
	        end - std::chrono::steady_clock::now());
	struct sigevent ev = {};
	ev.sigev_notify = SIGEV_SIGNAL;
	ev.sigev_signo = SIGTERM;
	timer_t timer;
	if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0)
		return;
	struct itimerspec when = {};
	const long long ns = std::max<long long>(left.count(), 1);
	when.it_value.tv_sec = time_t(ns / 1000000000);
	when.it_value.tv_nsec = long(ns % 1000000000);
	(void) timer_settime(timer, 0, &when, nullptr);
}

void Remember(const std::string &dir)
{
	static const bool handled = [] {
		struct sigaction sa = {};
		sa.sa_sigaction = OnStop;
		sa.sa_flags = SA_SIGINFO;
		sigemptyset(&sa.sa_mask);
		sigaddset(&sa.sa_mask, SIGTERM);
		sigaddset(&sa.sa_mask, SIGINT);
		return sigaction(SIGTERM, &sa, nullptr) == 0 &&
		       sigaction(SIGINT, &sa, nullptr) == 0;
	}();
	(void) handled;
	for (size_t i = 0; i < kSlots; i++)
		if (!g_dir_used[i] && dir.size() < PATH_MAX) {
			std::memcpy(g_dirs[i].data(), dir.c_str(), dir.size() + 1);
			g_dir_used[i] = 1;
			break;
		}
	/* Once the first sandbox is known to the handler. */
	static const bool armed = (ArmDeadline(), true);
	(void) armed;
}

void Forget(const std::string &dir)
{
	for (size_t i = 0; i < kSlots; i++)
		if (g_dir_used[i] && dir == g_dirs[i].data())
			g_dir_used[i] = 0;
}

/* Starts argv on the host with its standard input from the descriptor in
 * (-1: /dev/null) and stdout and stderr going to files (err empty: stderr
 * is this process's); -1 when it cannot start. It runs in a process group
 * of its own and is killed when this process dies, SIGKILL included, so
 * that no command outlives its test. */
pid_t SpawnNoWait(const std::vector<std::string> &argv, int in, const std::string &out,
                  const std::string &err)
{
	std::vector<char *> args;
	for (const auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe failed";
		return -1;
	}
	const pid_t parent = getpid();
	/* Between fork and exec only calls that are safe after a fork: the
	 * test may run threads. */
	pid_t pid = fork();
	if (pid == 0) {
		int fd = in < 0 ? open("/dev/null", O_RDONLY) : in;
		int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int e = err.empty() ? STDERR_FILENO
		                    : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		bool ok = setpgid(0, 0) == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 &&
		          getppid() == parent && fd >= 0 && o >= 0 && e >= 0 && dup2(fd, 0) == 0 &&
		          dup2(o, 1) == 1 && dup2(e, 2) == 2;
		if (ok)
			execve(args[0], args.data(), environ);
		int why = errno;
		(void) !write(report[1], &why, sizeof why);
		_exit(127);
	}
	close(report[1]);
	int why = 0;
	bool failed = pid < 0 || read(report[0], &why, sizeof why) == sizeof why;
	close(report[0]);
	if (failed) {
		if (pid > 0)
			(void) waitpid(pid, nullptr, 0);
		ADD_FAILURE() << "cannot start " << argv[0] << ": "
		              << std::strerror(pid < 0 ? errno : why);
		return -1;
	}
	Track(pid);
	return pid;
}

/* The status as RunResult counts it, -1 when there is none (flags as
 * waitpid takes them: WNOHANG gives -1 while it runs). */
int Wait(pid_t pid, int flags = 0)
{
	int status;
	pid_t got;
	while ((got = waitpid(pid, &status, flags)) < 0)
		if (errno != EINTR)
			return -1;
	if (got == 0)
		return -1;
	Untrack(pid);
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}

/* Runs argv on the host with stdout and stderr going to files as
 * SpawnNoWait takes them; the status as RunResult counts it. */
int Spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err)
{
	pid_t pid = SpawnNoWait(argv, -1, out, err);
	return pid < 0 ? -1 : Wait(pid);
}

std::vector<std::string> BaseArgs(const std::string &root)
{
	return {kSandbox, "--root", root};
}

} // namespace

namespace
{

constexpr char kPrefix[] = "qelo-sandbox-";

/* "PID START PIDNS": a process told apart from a later one of its pid by
 * its start time, in the pid namespace the numbers belong to. "" for a
 * process that is gone. */
std::string ProcessStamp(pid_t pid)
{
	const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
	const size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return "";
	std::istringstream in(stat.substr(close + 2));
	std::string field;
	for (int i = 3; i <= 22 && in >> field; i++) {
	}
	std::error_code ec;
	const auto ns = std::filesystem::read_symlink("/proc/self/ns/pid", ec);
	return std::to_string(pid) + " " + field + " " + ns.string();
}

/* Removes the sandboxes of tests that died without removing them (killed
 * with SIGKILL): those whose owner, a process of this pid namespace, is
 * gone. Another test's sandbox, or one whose owner cannot be told, stays. */
void RemoveDeadSandboxes(const std::string &base)
{
	std::error_code ec;
	for (const auto &entry : std::filesystem::directory_iterator(base, ec)) {
		const std::string name = entry.path().filename().string();
		if (name.rfind(kPrefix, 0) != 0)
			continue;
		std::istringstream owner(ReadFile(entry.path().string() + "/owner"));
		pid_t pid = 0;
		std::string start, ns;
		if (!(owner >> pid >> start >> ns) || pid <= 0)
			continue;
		const std::string mine = ProcessStamp(getpid());
		if (mine.substr(mine.rfind(' ') + 1) != ns)
			continue;
		if (ProcessStamp(pid) == std::to_string(pid) + " " + start + " " + ns)
			continue;
		std::filesystem::remove_all(entry.path(), ec);
	}
}

} // namespace

Sandbox::Sandbox(std::vector<std::string> fixtures)
{
	const char *tmp = std::getenv("TMPDIR");
	const std::string base = tmp && *tmp ? tmp : "/tmp";
	RemoveDeadSandboxes(base);
	std::string tmpl = base + "/" + kPrefix + "XXXXXX";
	if (!mkdtemp(tmpl.data())) {
		ADD_FAILURE() << "mkdtemp failed";
		return;
	}
	dir_ = tmpl;
	Remember(dir_);
	WriteFile(dir_ + "/owner", ProcessStamp(getpid()) + "\n");
	root_ = dir_ + "/root";
	std::vector<std::string> argv = BaseArgs(root_);
	for (const auto &f : fixtures) {
		argv.push_back("--fixture");
		argv.push_back(f);
	}
	int status = Spawn(argv, dir_ + "/out", dir_ + "/err");
	EXPECT_EQ(status, 0) << "laying out the root failed: " << ReadFile(dir_ + "/err");
}

namespace
{

/* QELO_KEEP_SANDBOX=1 keeps the folder of a sandbox whose test failed. */
bool KeepFailed()
{
	const char *keep = std::getenv("QELO_KEEP_SANDBOX");
	if (!keep || std::strcmp(keep, "1") != 0)
		return false;
	const auto *test = testing::UnitTest::GetInstance()->current_test_info();
	return test ? test->result()->Failed() : testing::UnitTest::GetInstance()->Failed();
}

} // namespace

Sandbox::~Sandbox()
{
	if (dir_.empty())
		return;
	Forget(dir_);
	if (KeepFailed()) {
		std::fprintf(stderr, "kept the sandbox root %s/root, its syslog %s/syslog\n",
		             dir_.c_str(), dir_.c_str());
		return;
	}
	std::error_code ec;
	std::filesystem::remove_all(dir_, ec);
}

std::string Sandbox::Host(const std::string &appliance_path) const
{
	if (appliance_path.rfind(kKernelDir, 0) == 0)
		return root_ + "/proc_sys_kernel/" + appliance_path.substr(std::strlen(kKernelDir));
	return root_ + appliance_path;
}

std::string Sandbox::State(const std::string &name) const
{
	return root_ + "/sim" + (name.empty() ? "" : "/" + name);
}

void Sandbox::Write(const std::string &appliance_path, const std::string &data, mode_t mode)
{
	std::string path = Host(appliance_path);
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
	WriteFile(path, data);
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Sandbox::CopyIn(const std::string &host_path, const std::string &appliance_path, mode_t mode)
{
	std::string path = Host(appliance_path);
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
	std::filesystem::copy_file(host_path, path,
	                           std::filesystem::copy_options::overwrite_existing, ec);
	ASSERT_FALSE(ec) << host_path << " -> " << path << ": " << ec.message();
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::string Sandbox::Read(const std::string &appliance_path) const
{
	return ReadFile(Host(appliance_path));
}

bool Sandbox::Exists(const std::string &appliance_path) const
{
	struct stat st;
	return lstat(Host(appliance_path).c_str(), &st) == 0;
}

std::vector<std::string> Sandbox::CommandArgs(const std::vector<std::string> &argv,
                                              const std::string &cwd,
                                              const std::vector<std::string> &env,
                                              const std::string &syslog) const
{
	std::vector<std::string> args = BaseArgs(root_);
	args.insert(args.end(), {"--cwd", cwd, "--syslog", syslog, "--listener", kListener,
	                         "--preload", QELO_SIM_LIBRARY, "--ro", QELO_BINARY_DIR});
	for (const auto &e : env) {
		args.push_back("--env");
		args.push_back(e);
	}
	args.push_back("--");
	args.insert(args.end(), argv.begin(), argv.end());
	return args;
}

RunResult Sandbox::Run(const std::vector<std::string> &argv, const std::string &cwd,
                       const std::vector<std::string> &env)
{
	RunResult r;
	r.status =
	        Spawn(CommandArgs(argv, cwd, env, dir_ + "/syslog"), dir_ + "/out", dir_ + "/err");
	r.out = ReadFile(dir_ + "/out");
	r.err = ReadFile(dir_ + "/err");
	return r;
}

Background Sandbox::Start(const std::vector<std::string> &argv, const std::string &output)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe failed";
		return {};
	}
	pid_t pid = SpawnNoWait(CommandArgs(argv, "/", {}, dir_ + "/syslog.background"), fds[0],
	                        output, output + ".err");
	close(fds[0]);
	if (pid < 0) {
		close(fds[1]);
		return {};
	}
	return {pid, fds[1]};
}

RunResult Sandbox::RunThisTest()
{
	const auto *info = testing::UnitTest::GetInstance()->current_test_info();
	std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
	/* Its standard error is this test's: what a long test says of its
	 * progress shows as it comes. */
	RunResult r;
	r.status = Spawn(CommandArgs({self, std::string("--gtest_filter=") +
	                                            info->test_suite_name() + "." + info->name()},
	                             "/", {}, dir_ + "/syslog"),
	                 dir_ + "/out", "");
	r.out = ReadFile(dir_ + "/out");
	return r;
}

std::string Sandbox::Syslog() const
{
	return ReadFile(dir_ + "/syslog");
}

Background::Background(Background &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1))
{
}

Background &Background::operator=(Background &&other) noexcept
{
	if (this != &other) {
		(void) Stop();
		pid_ = std::exchange(other.pid_, -1);
		input_ = std::exchange(other.input_, -1);
	}
	return *this;
}

int Background::Stop()
{
	if (input_ >= 0)
		close(std::exchange(input_, -1));
	return pid_ < 0 ? -1 : Wait(std::exchange(pid_, -1));
}

int Background::Poll()
{
	if (pid_ < 0)
		return -1;
	int status = Wait(pid_, WNOHANG);
	if (status >= 0)
		pid_ = -1;
	return status;
}

bool InSandbox()
{
	const char *v = std::getenv("QELO_IN_SANDBOX");
	return v && std::strcmp(v, "1") == 0;
}

} // namespace qelo::test

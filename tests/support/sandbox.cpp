#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
 * by SIGTERM or SIGINT (a whole kill loop runs for hours): its handler
 * kills those commands and removes the sandboxes' folders, as the
 * destructors would have. Fixed slots, which the handler only reads. */
constexpr size_t kSlots = 16;
std::array<std::array<char, PATH_MAX>, kSlots> g_dirs;
std::array<volatile sig_atomic_t, kSlots> g_dir_used;
std::array<volatile pid_t, kSlots> g_commands;

/* Each command runs in a process group of its own, which ends with it. */
void OnStop(int sig)
{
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

void Remember(const std::string &dir)
{
	static const bool handled = [] {
		struct sigaction sa = {};
		sa.sa_handler = OnStop;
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
			return;
		}
}

void Forget(const std::string &dir)
{
	for (size_t i = 0; i < kSlots; i++)
		if (g_dir_used[i] && dir == g_dirs[i].data())
			g_dir_used[i] = 0;
}

/* Starts argv on the host with its standard input from the descriptor in
 * (-1: /dev/null) and stdout and stderr going to files (err empty: stderr
 * is this process's); -1 when it cannot start. */
pid_t SpawnNoWait(const std::vector<std::string> &argv, int in, const std::string &out,
                  const std::string &err)
{
	std::vector<char *> args;
	for (const auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (in < 0)
		posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	else
		posix_spawn_file_actions_adddup2(&actions, in, 0);
	posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
	                                 0600);
	if (!err.empty())
		posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
		                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
	posix_spawnattr_setpgroup(&attr, 0);
	pid_t pid;
	int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0) {
		ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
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

Sandbox::Sandbox(std::vector<std::string> fixtures)
{
	const char *base = std::getenv("TMPDIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qelo-sandbox-XXXXXX";
	if (!mkdtemp(tmpl.data())) {
		ADD_FAILURE() << "mkdtemp failed";
		return;
	}
	dir_ = tmpl;
	Remember(dir_);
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

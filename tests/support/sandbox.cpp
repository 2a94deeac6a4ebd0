#include "support/sandbox.h"

#include <gtest/gtest.h>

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

/* Starts argv on the host with its standard input from the descriptor in
 * (-1: /dev/null) and stdout and stderr going to files; -1 when it cannot
 * start. */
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
	posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
	                                 0600);
	pid_t pid;
	int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0) {
		ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
		return -1;
	}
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
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}

/* Runs argv on the host with stdout and stderr going to files; the status
 * as RunResult counts it. */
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
	return Run({self,
	            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()});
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

/* Running code on an emulated appliance (sim/sandbox).
 *
 * A Sandbox owns a temporary appliance root laid out from fixture folders.
 * Host() maps an appliance path to the file in that root, so a test sets
 * files up and reads results from outside, while Run() executes a command
 * inside the sandbox, with the stand-in preloaded and /dev/log recorded. */
#ifndef TESTS_SUPPORT_SANDBOX_H
#define TESTS_SUPPORT_SANDBOX_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace qelo::test
{

/* status: the exit code, or 128 + the signal that ended the command. */
struct RunResult {
	int status;
	std::string out, err;
};

/* A command running in the background: it runs until it has read its
 * standard input to the end, which Stop() (or the destructor) gives it. */
class Background
{
public:
	Background() = default;
	Background(pid_t pid, int input) : pid_(pid), input_(input) {}
	~Background() { (void) Stop(); }
	Background(Background &&other) noexcept;
	Background &operator=(Background &&other) noexcept;

	/* Ends its input and waits: the status as RunResult counts it, -1 when
	 * nothing runs. */
	int Stop();
	/* The status once it has ended on its own, else -1 (not waited for). */
	int Poll();

private:
	pid_t pid_ = -1;
	int input_ = -1; /* write end of its standard input */
};

class Sandbox
{
public:
	/* Fixtures: names of folders under sim/fixtures/, or absolute paths,
	 * copied in order (later ones over earlier ones). */
	explicit Sandbox(std::vector<std::string> fixtures = {"base"});
	/* Removes the temporary root; so does a SIGTERM or SIGINT that stops
	 * the test, or its deadline (QELO_TEST_DEADLINE seconds, which CTest
	 * sets below its timeout), after it has killed the commands running in
	 * the sandbox (each runs in a process group of its own, and dies with
	 * the test). The root of a test killed with SIGKILL is removed by the
	 * next sandbox made, once its owner is gone. */
	~Sandbox();
	Sandbox(const Sandbox &) = delete;
	Sandbox &operator=(const Sandbox &) = delete;

	/* "/etc/x" -> its host path inside the root. The files of the
	 * sandbox's /proc/sys/kernel map to the root's proc_sys_kernel/. */
	std::string Host(const std::string &appliance_path) const;
	/* Host path in the stand-in's state directory (/sim inside). */
	std::string State(const std::string &name = "") const;
	/* Writes a file, creating its folders. */
	void Write(const std::string &appliance_path, const std::string &data, mode_t mode = 0644);
	/* Copies a host file (such as the built updater) into the root. */
	void CopyIn(const std::string &host_path, const std::string &appliance_path,
	            mode_t mode = 0755);
	/* Whole contents; empty when the file cannot be read. */
	std::string Read(const std::string &appliance_path) const;
	bool Exists(const std::string &appliance_path) const;

	/* Runs argv inside the sandbox in the appliance directory cwd, with
	 * env ("NAME=VALUE") added to the environment. */
	RunResult Run(const std::vector<std::string> &argv, const std::string &cwd = "/",
	              const std::vector<std::string> &env = {});
	/* Starts argv inside the sandbox as Run() does, in the background; its
	 * output goes to the host file output, its syslog to its own file. */
	Background Start(const std::vector<std::string> &argv, const std::string &output);
	/* Re-runs the current GoogleTest test of this binary inside the sandbox;
	 * its standard error goes to this process's as it comes (err stays
	 * empty). */
	RunResult RunThisTest();
	/* Messages received at /dev/log so far, one a line. */
	std::string Syslog() const;

	/* Host path of the appliance root. */
	const std::string &Root() const { return root_; }

private:
	std::vector<std::string> CommandArgs(const std::vector<std::string> &argv,
	                                     const std::string &cwd,
	                                     const std::vector<std::string> &env,
	                                     const std::string &syslog) const;

	std::string dir_;  /* temporary folder holding everything below */
	std::string root_; /* the appliance root */
};

/* True inside a sandbox (QELO_IN_SANDBOX=1). */
bool InSandbox();

} // namespace qelo::test

#endif

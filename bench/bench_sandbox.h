/* Benchmarks whose code works at the appliance's fixed paths run inside the
 * sandbox: outside, main() lays out a root of fixtures and runs the program
 * again in it with the same arguments. */
#ifndef BENCH_BENCH_SANDBOX_H
#define BENCH_BENCH_SANDBOX_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

#include "bench_ratio.h"

extern char **environ;

namespace qelo::bench
{

/* Seconds since a point of the steady clock. */
inline double Seconds(std::chrono::steady_clock::time_point since)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline bool InSandbox()
{
	const char *inside = std::getenv("QELO_IN_SANDBOX");
	return inside && std::string_view(inside) == "1";
}

/* Runs argv and waits: its exit status, or -1. */
inline int Spawn(const std::vector<std::string> &argv)
{
	std::vector<char *> args;
	for (const auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid;
	if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
		return -1;
	int status;
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

/* Completes a laid-out root before the run: true when it did. */
using PrepareRoot = std::function<bool(const std::string &root)>;

/* This program with its arguments, in a fresh root of the fixtures that
 * prepare (when given) completes: 0 / 1. */
inline int RunSelfInSandbox(int argc, char **argv, const std::vector<std::string> &fixtures,
                            const PrepareRoot &prepare = {})
{
	char dir[] = "/tmp/qelo-bench-XXXXXX";
	if (!mkdtemp(dir))
		return 1;
	const std::string root = std::string(dir) + "/root",
	                  sandbox = QELO_SOURCE_DIR "/sim/sandbox";
	std::vector<std::string> setup = {sandbox, "--root", root};
	for (const auto &f : fixtures) {
		setup.push_back("--fixture");
		setup.push_back(f);
	}
	int rc = Spawn(setup);
	if (rc == 0 && prepare && !prepare(root))
		rc = 1;
	if (rc == 0) {
		std::vector<std::string> run = {sandbox,
		                                "--root",
		                                root,
		                                "--preload",
		                                QELO_BINARY_DIR "/sim/libqelosim.so",
		                                "--",
		                                std::filesystem::read_symlink("/proc/self/exe")};
		run.insert(run.end(), argv + 1, argv + argc);
		rc = Spawn(run);
	}
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return rc == 0 ? 0 : 1;
}

/* main() of such a benchmark: inside the sandbox the benchmarks run (with
 * the ratios of the pairs given); outside, this program is run again in a
 * root of the fixtures. */
inline int Main(int argc, char **argv, const std::vector<std::string> &fixtures,
                const PrepareRoot &prepare = {}, const std::vector<Pair> &pairs = {})
{
	if (!InSandbox())
		return RunSelfInSandbox(argc, argv, fixtures, prepare);
	if (!pairs.empty())
		return RunWithRatios(argc, argv, pairs);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

} // namespace qelo::bench

#endif

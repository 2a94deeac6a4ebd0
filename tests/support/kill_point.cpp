#include "support/kill_point.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "support/shell.h"
#include "toolkit/shell.h"

namespace qelo::test
{

std::vector<std::string> StraceArgv(const StracePlan &plan)
{
	/* The leak checker of a sanitizer build cannot stop a traced process. */
	std::vector<std::string> argv{"sh", "-c",
	                              "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec \"$@\"",
	                              "sh", "strace"};
	if (plan.children)
		argv.push_back("-f");
	argv.insert(argv.end(), {"-qq", "-e", "signal=none", "-o", plan.out});
	if (plan.fds)
		argv.push_back("-y");
	if (!plan.trace.empty())
		argv.insert(argv.end(), {"-e", "trace=" + plan.trace});
	for (const std::string &path : plan.paths)
		argv.insert(argv.end(), {"-P", path});
	if (plan.when > 0)
		argv.insert(argv.end(),
		            {"-e", "inject=" + plan.kill +
		                           (plan.error.empty() ? ":signal=" + plan.signal
		                                               : ":error=" + plan.error) +
		                           ":when=" + std::to_string(plan.when)});
	return argv;
}

bool HaveStrace()
{
	return std::system("strace -V >/dev/null 2>&1") == 0;
}

std::string SelfPath()
{
	char path[4096];
	ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
	return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

int RunSelfTraced(const std::vector<std::string> &env, const std::string &test,
                  const StracePlan &plan, std::string *err)
{
	std::string cmd;
	for (const std::string &assignment : env) {
		size_t eq = assignment.find('=');
		cmd += (cmd.empty() ? "" : " ") + assignment.substr(0, eq + 1) +
		       slib::ShellQuote(assignment.substr(eq + 1));
	}
	for (const std::string &arg : StraceArgv(plan))
		cmd += " " + slib::ShellQuote(arg);
	cmd += " " + slib::ShellQuote(SelfPath()) + " " +
	       slib::ShellQuote("--gtest_filter=" + test) + " >/dev/null";
	int status = -1;
	std::string out = Shell(cmd, &status);
	if (err)
		*err = out;
	return status;
}

std::vector<std::string> TracedCalls(const std::string &trace, const std::string &call)
{
	std::vector<std::string> calls;
	std::istringstream in(trace);
	for (std::string line; std::getline(in, line);) {
		/* With children traced, each line begins with the process id and
		 * the spaces that pad it. */
		size_t at = 0;
		while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
			at++;
		if (at > 0 && at < line.size() && line[at] == ' ')
			at = line.find_first_not_of(' ', at);
		else
			at = 0;
		if (line.compare(at, call.size() + 1, call + "(") == 0)
			calls.push_back(line);
	}
	return calls;
}

bool KillEveryCall()
{
	const char *all = std::getenv("QELO_KILL_EVERY_CALL");
	return all && *all && std::strcmp(all, "0") != 0;
}

std::vector<int> SamplePoints(const std::vector<int> &points, size_t most)
{
	if (KillEveryCall() || points.size() <= most || most < 2)
		return points;
	std::vector<int> sample;
	for (size_t k = 0; k < most; ++k)
		sample.push_back(points[k * (points.size() - 1) / (most - 1)]);
	return sample;
}

std::vector<int> SampleCalls(int count, size_t most)
{
	std::vector<int> calls;
	for (int when = 1; when <= count; ++when)
		calls.push_back(when);
	return SamplePoints(calls, most);
}

void TellPoint(size_t n, size_t total, const std::string &what)
{
	TellPoint("kill", n, total, what);
}

void TellPoint(const char *kind, size_t n, size_t total, const std::string &what)
{
	std::fprintf(stderr, "%s point %zu of %zu: %s\n", kind, n, total, what.c_str());
}

} // namespace qelo::test

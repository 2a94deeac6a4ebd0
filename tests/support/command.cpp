#include "support/command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace qelo::test
{

std::string CommandOutput(const std::string &cmd)
{
	std::string out;
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	if (!p)
		return "failed: popen";
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	return pclose(p) == 0 ? out : "failed: " + out;
}

namespace
{

bool OthersRun(const std::filesystem::path &self)
{
	for (const auto &e : std::filesystem::directory_iterator("/proc")) {
		std::string pid = e.path().filename();
		if (pid.find_first_not_of("0123456789") != std::string::npos ||
		    pid == std::to_string(getpid()))
			continue;
		std::error_code ec;
		if (std::filesystem::read_symlink(e.path() / "exe", ec) == self)
			return true;
	}
	return false;
}

} // namespace

void WaitForOtherInstances()
{
	auto self = std::filesystem::read_symlink("/proc/self/exe");
	for (int i = 0; i < 300 && OthersRun(self); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace qelo::test

/* The fault plan of the emulated flash: "flash.faults" in the state
 * directory names calls to fail, cut short, read back different or end in
 * a power cut (format in sim/README.md). */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

/* A fault-plan rule: "fail DEV REQUEST CALLS ERRNO", "short DEV write CALLS
 * BYTES" or "differ DEV CALLS". */
struct Rule {
	std::string action, request;
	int dev = -1;
	uint64_t from = 0, to = 0;
	uint64_t arg = 0;
};

bool ParseCalls(const std::string &s, uint64_t *from, uint64_t *to)
{
	if (s == "*") {
		*from = 1;
		*to = UINT64_MAX;
		return true;
	}
	size_t dash = s.find('-');
	if (dash == std::string::npos)
		return Number(s, from) && (*to = *from, true);
	if (!Number(s.substr(0, dash), from))
		return false;
	if (dash + 1 == s.size()) {
		*to = UINT64_MAX;
		return true;
	}
	return Number(s.substr(dash + 1), to);
}

int ErrnoOfName(const std::string &s)
{
	uint64_t n;
	if (Number(s, &n))
		return static_cast<int>(n);
	for (int e = 1; e < 134; ++e)
		if (s == ErrnoName(e))
			return e;
	return -1;
}

std::vector<Rule> LoadPlan()
{
	std::vector<Rule> rules;
	std::string text;
	if (!ReadState("flash.faults", &text))
		return rules;
	ForEachLine(text, [&](const std::vector<std::string> &w) {
		Rule r;
		r.action = w[0];
		bool ok = false;
		if (w.size() >= 2)
			r.dev = DeviceOfName(w[1]);
		if (r.action == "fail" && w.size() == 5) {
			r.request = w[2];
			int e = ErrnoOfName(w[4]);
			r.arg = static_cast<uint64_t>(e);
			ok = e > 0 && ParseCalls(w[3], &r.from, &r.to);
		} else if (r.action == "short" && w.size() == 5 && w[2] == "write") {
			r.request = "write";
			ok = ParseCalls(w[3], &r.from, &r.to) && Number(w[4], &r.arg);
		} else if (r.action == "differ" && w.size() == 3) {
			r.request = "readback";
			ok = ParseCalls(w[2], &r.from, &r.to);
		} else if (r.action == "kill" && w.size() == 4) {
			r.request = w[2];
			ok = ParseCalls(w[3], &r.from, &r.to);
		}
		if (ok && r.dev >= 0)
			rules.push_back(r);
		else
			std::fprintf(stderr, "sim: bad line in %s\n",
			             StatePath("flash.faults").c_str());
	});
	return rules;
}

/* Pid 1 of the sandbox's own pid namespace is bubblewrap; anywhere else a
 * kill of every process would reach far beyond the run. */
bool InOwnPidNamespace()
{
	char comm[32] = {};
	int fd = Real().open("/proc/1/comm", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	ssize_t n = Real().read(fd, comm, sizeof(comm) - 1);
	Real().close(fd);
	return n > 0 && std::string_view(comm, static_cast<size_t>(n)) == "bwrap\n" &&
	       getpid() != 1;
}

/* A power cut: every process of the run stops at once, before the call
 * takes effect. */
[[noreturn]] void PowerCut(int num, const char *request, uint64_t count)
{
	Journal("kill mtd%d %s %" PRIu64, num, request, count);
	if (InOwnPidNamespace())
		(void) kill(-1, SIGKILL);
	(void) raise(SIGKILL);
	_exit(137);
}

} // namespace

Planned PlanCall(int num, const char *request)
{
	Planned planned;
	auto rules = LoadPlan();
	bool named = std::any_of(rules.begin(), rules.end(), [&](const Rule &r) {
		return r.dev == num && r.request == request;
	});
	if (!named)
		return planned;

	uint64_t count = 0;
	{
		StateLock lock;
		std::string text, out;
		(void) ReadState("flash.counters", &text);
		ForEachLine(text, [&](const std::vector<std::string> &w) {
			uint64_t n;
			if (w.size() != 3)
				return;
			if (DeviceOfName(w[0]) == num && w[1] == request && Number(w[2], &n))
				count = n;
			else
				out += w[0] + " " + w[1] + " " + w[2] + "\n";
		});
		++count;
		out += "mtd" + std::to_string(num) + " " + request + " " + std::to_string(count) +
		       "\n";
		(void) WriteState("flash.counters", out);
	}

	for (const auto &r : rules) {
		if (r.dev != num || r.request != request || count < r.from || count > r.to)
			continue;
		if (r.action == "fail")
			planned.err = static_cast<int>(r.arg);
		else if (r.action == "short")
			planned.cap = static_cast<long>(r.arg);
		else if (r.action == "kill")
			PowerCut(num, request, count);
		else
			planned.differ = true;
	}
	return planned;
}

const char *ErrnoName(int err)
{
	switch (err) {
	case EPERM:
		return "EPERM";
	case ENOENT:
		return "ENOENT";
	case EINTR:
		return "EINTR";
	case EIO:
		return "EIO";
	case ENXIO:
		return "ENXIO";
	case EBADF:
		return "EBADF";
	case EAGAIN:
		return "EAGAIN";
	case ENOMEM:
		return "ENOMEM";
	case EACCES:
		return "EACCES";
	case EFAULT:
		return "EFAULT";
	case EBUSY:
		return "EBUSY";
	case ENODEV:
		return "ENODEV";
	case EINVAL:
		return "EINVAL";
	case ENOTTY:
		return "ENOTTY";
	case EFBIG:
		return "EFBIG";
	case ENOSPC:
		return "ENOSPC";
	case EROFS:
		return "EROFS";
	case ENOSYS:
		return "ENOSYS";
	case ETIMEDOUT:
		return "ETIMEDOUT";
	default:
		return "E?";
	}
}

} // namespace sim::mtd

/* The public look-ups beside the C library's, in one run: QELOUserGet
 * against getpwnam over account files of 1,000 and 100,000 users, and
 * QELOGroupGet against getgrnam over group files of 1,000 and 10,000 groups,
 * in two pairs of benchmarks:
 * - "Kept": many look-ups in one process that stays alive. After its first
 *   look-up the library keeps the store's trees open and only checks them
 *   against the files at each look-up; the C library opens, scans and closes
 *   the file each time.
 * - "NewProcess": the first look-up of a new process, as a one-shot program
 *   makes it: this program started again for each look-up, which times that
 *   one call (opening the store or the file included) and reports it, in
 *   real time and in CPU time ("ours_cpu_s", "base_cpu_s": a fresh
 *   process's look-up should cost about as much CPU at either size).
 * The two sides alternate within each iteration; their ratio is the "ratio"
 * counter. A look-up with kept trees should stay flat with the number of
 * accounts. The files are left unchanged for a second before the look-ups
 * start. The program lays out an appliance root and re-runs itself inside
 * the sandbox, where the stores' fixed paths live. */
#include "qelo/group.h"
#include "qelo/user.h"

#include "bench_accounts.h"
#include "bench_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

using qelo::bench::Seconds;
using qelo::bench::Sides;
using qelo::bench::WriteFile;

constexpr int kLookups = 2000;
/* Each look-up of a new process costs a program start besides. */
constexpr int kNewProcesses = 20;
/* The arguments that make this program one look-up of a new process:
 * kFirstLookup SIDE NAME. */
constexpr char kFirstLookup[] = "--first-lookup";

/* Look-ups in the second after a change open the store afresh each time
 * (a file's time cannot tell two changes within its clock's tick apart);
 * the benchmark measures those that follow. */
void Settle()
{
	sleep(2);
}

double CpuSeconds()
{
	struct timespec ts;
	(void) clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string Name(const char *stem, int i, int64_t n)
{
	return stem + std::to_string(i * 7919 % n);
}

void WriteUsers(int64_t n)
{
	qelo::bench::WriteAccounts(qelo::bench::MakeLines(n));
	QELOUserDBClose(QELOUserDBOpen());
	Settle();
}

void WriteGroups(int64_t n)
{
	std::string group = "root:x:0:\nusers:x:100:\n", desc;
	for (int64_t i = 0; i < n; i++) {
		std::string name = "group" + std::to_string(i);
		group += name + ":x:" + std::to_string(1025 + i) + ":user1,user2\n";
		desc += name + ":Group " + std::to_string(i) + "\n";
	}
	WriteFile(QELO_GROUP_FILE, group);
	WriteFile(QELO_GROUP_DESC_FILE, desc);
	QELOGroupDBClose(QELOGroupDBOpen());
	Settle();
}

bool UserGet(const char *name)
{
	PQELOUSER user = nullptr;
	bool found = QELOUserGet(name, &user) == 0;
	QELOUserFree(user);
	return found;
}

bool GroupGet(const char *name)
{
	PQELOGROUP group = nullptr;
	bool found = QELOGroupGet(name, &group) == 0;
	QELOGroupFree(group);
	return found;
}

bool PwNam(const char *name)
{
	return getpwnam(name) != nullptr;
}

bool GrNam(const char *name)
{
	return getgrnam(name) != nullptr;
}

/* The look-ups by the name a new process is given for them. */
struct Side {
	const char *name;
	bool (*lookup)(const char *);
};
constexpr Side kSides[] = {
        {"user", UserGet}, {"getpwnam", PwNam}, {"group", GroupGet}, {"getgrnam", GrNam}};

/* In the new process: makes the one look-up, writes the seconds it took
 * and the CPU seconds it cost on the output; 0 when it found the name. */
int FirstLookup(std::string_view side, const char *name)
{
	for (const Side &s : kSides) {
		if (side != s.name)
			continue;
		auto start = std::chrono::steady_clock::now();
		const double cpu = CpuSeconds();
		bool found = s.lookup(name);
		double took = Seconds(start);
		std::printf("%.9f %.9f\n", took, CpuSeconds() - cpu);
		return found ? 0 : 1;
	}
	return 2;
}

/* The seconds the first look-up of name took in a new process of this
 * program, or -1 when it failed; the CPU seconds it cost are added to
 * *cpu. */
double InNewProcess(const char *side, const std::string &name, double *cpu)
{
	static const std::string self = std::filesystem::read_symlink("/proc/self/exe");
	int out[2];
	if (pipe2(out, O_CLOEXEC) != 0)
		return -1;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
	const char *argv[] = {self.c_str(), kFirstLookup, side, name.c_str(), nullptr};
	pid_t pid;
	int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr,
	                          const_cast<char *const *>(argv), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(out[1]);
	std::string text;
	char buf[64];
	ssize_t got;
	while (spawned == 0 && (got = read(out[0], buf, sizeof(buf))) > 0)
		text.append(buf, size_t(got));
	close(out[0]);
	int status;
	if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
	    WEXITSTATUS(status) != 0)
		return -1;
	char *rest = nullptr;
	const double took = std::strtod(text.c_str(), &rest);
	*cpu += std::strtod(rest, nullptr);
	return took;
}

/* Alternates count look-ups of the library with as many of the C library,
 * of the names stem0 .. stem<n - 1> in a scattered order; each side gives
 * the seconds a look-up took, or -1 when it did not find the name. */
template <typename Ours, typename Base>
void Interleave(benchmark::State &state, const char *stem, int count, Ours ours, Base base)
{
	const int64_t n = state.range(0);
	Sides t;
	auto add = [&state](double *sum, double took, const char *what) {
		if (took < 0)
			state.SkipWithError(what);
		else
			*sum += took;
	};
	for (auto _ : state) {
		for (int i = 0; i < count; i++)
			add(&t.ours, ours(Name(stem, i, n)), "a look-up of the library failed");
		for (int i = 0; i < count; i++)
			add(&t.base, base(Name(stem, i, n)), "a look-up of the C library failed");
	}
	t.Report(state, count);
}

/* A side of the kept pair: the look-up timed in this process. */
template <bool (*Lookup)(const char *)>
double Kept(const std::string &name)
{
	auto start = std::chrono::steady_clock::now();
	return Lookup(name.c_str()) ? Seconds(start) : -1;
}

void BM_UserGetKept(benchmark::State &state)
{
	WriteUsers(state.range(0));
	Interleave(state, "user", kLookups, Kept<UserGet>, Kept<PwNam>);
}

/* Interleave over new processes of the two sides, with their CPU time. */
void NewProcesses(benchmark::State &state, const char *stem, const char *ours, const char *base)
{
	double cpu_ours = 0, cpu_base = 0;
	Interleave(
	        state, stem, kNewProcesses,
	        [&](const std::string &name) { return InNewProcess(ours, name, &cpu_ours); },
	        [&](const std::string &name) { return InNewProcess(base, name, &cpu_base); });
	const double n = double(state.iterations()) * kNewProcesses;
	state.counters["ours_cpu_s"] = cpu_ours / n;
	state.counters["base_cpu_s"] = cpu_base / n;
}

void BM_UserGetNewProcess(benchmark::State &state)
{
	WriteUsers(state.range(0));
	NewProcesses(state, "user", "user", "getpwnam");
}

void BM_GroupGetKept(benchmark::State &state)
{
	WriteGroups(state.range(0));
	Interleave(state, "group", kLookups, Kept<GroupGet>, Kept<GrNam>);
}

void BM_GroupGetNewProcess(benchmark::State &state)
{
	WriteGroups(state.range(0));
	NewProcesses(state, "group", "group", "getgrnam");
}

#define USERS ->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)
#define GROUPS ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_UserGetKept) USERS;
BENCHMARK(BM_UserGetNewProcess) USERS;
BENCHMARK(BM_GroupGetKept) GROUPS;
BENCHMARK(BM_GroupGetNewProcess) GROUPS;

} // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && std::string_view(argv[1]) == kFirstLookup)
		return FirstLookup(argv[2], argv[3]);
	return qelo::bench::Main(argc, argv, {"base", "accounts"});
}

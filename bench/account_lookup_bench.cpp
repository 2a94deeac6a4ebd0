/* The public look-ups beside the C library's, in one run: QELOUserGet
 * against getpwnam over account files of 1,000 and 20,000 users, and
 * QELOGroupGet against getgrnam over group files of 1,000 and 10,000 groups.
 * Each call is a whole look-up as a caller makes it (the store opened,
 * checked and closed; the file opened, scanned and closed). The two sides
 * alternate within each iteration; their ratio is the "ratio" counter. A
 * look-up of the store should stay flat with the number of accounts. The
 * files are left unchanged for a second before the look-ups start. The
 * program lays out an appliance root and re-runs itself inside the sandbox,
 * where the stores' fixed paths live. */
#include "qelo/group.h"
#include "qelo/user.h"

#include "bench_accounts.h"
#include "bench_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{

using qelo::bench::Seconds;
using qelo::bench::Sides;
using qelo::bench::WriteFile;

constexpr int kLookups = 2000;

/* Look-ups in the second after a change open the store afresh each time
 * (a file's time cannot tell two changes within its clock's tick apart);
 * the benchmark measures those that follow. */
void Settle()
{
	sleep(2);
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

/* Alternates kLookups look-ups of the library with as many of the C
 * library, of the names stem0 .. stem<n - 1> in a scattered order; each
 * look-up gives whether it found the name. */
template <typename Ours, typename Base>
void Interleave(benchmark::State &state, const char *stem, Ours ours, Base base)
{
	const int64_t n = state.range(0);
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			if (!ours(Name(stem, i, n).c_str()))
				state.SkipWithError("a look-up of the library failed");
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			if (!base(Name(stem, i, n).c_str()))
				state.SkipWithError("a look-up of the C library failed");
		t.base += Seconds(start);
	}
	t.Report(state, kLookups);
}

void BM_UserGet(benchmark::State &state)
{
	WriteUsers(state.range(0));
	Interleave(
	        state, "user",
	        [](const char *name) {
		        PQELOUSER user = nullptr;
		        bool found = QELOUserGet(name, &user) == 0;
		        QELOUserFree(user);
		        return found;
	        },
	        [](const char *name) { return getpwnam(name) != nullptr; });
}

void BM_GroupGet(benchmark::State &state)
{
	WriteGroups(state.range(0));
	Interleave(
	        state, "group",
	        [](const char *name) {
		        PQELOGROUP group = nullptr;
		        bool found = QELOGroupGet(name, &group) == 0;
		        QELOGroupFree(group);
		        return found;
	        },
	        [](const char *name) { return getgrnam(name) != nullptr; });
}

BENCHMARK(BM_UserGet)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupGet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"});
}

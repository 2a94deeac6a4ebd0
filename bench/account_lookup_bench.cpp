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

constexpr int kLookups = 2000;

void WriteFile(const char *path, const std::string &data)
{
	FILE *fp = std::fopen(path, "w");
	if (!fp || std::fwrite(data.data(), 1, data.size(), fp) != data.size() || std::fclose(fp))
		std::abort();
}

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
	std::string passwd = "root:x:0:0:root:/root:/bin/sh\n",
	            shadow = "root:*:20000:0:99999:7:::\n", smb,
	            misc = "#$_@UID__INDEX@_$1024$\n# record user misc, format "
	                   "\"user_name:user_privilege:user_mail\"\n";
	for (int64_t i = 0; i < n; i++) {
		std::string name = "user" + std::to_string(i), uid = std::to_string(1024 + i);
		passwd += name + ":x:" + uid + ":100:User " + std::to_string(i) +
		          ":/var/services/homes/" + name + ":/bin/csh\n";
		shadow += name + ":$1$abcdefgh$G//4keteveJp0qb8z2DxG/:20000:0:99999:7:::\n";
		misc += name + ":0:" + name + "@example.com\n";
		smb += name + ":" + uid +
		       ":E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C:"
		       "[U          ]:LCT-4E2A1C00:\n";
	}
	WriteFile(QELO_USER_PASSWD, passwd);
	WriteFile(QELO_USER_SHADOW, shadow);
	WriteFile(QELO_USER_MISC, misc);
	WriteFile(QELO_USER_SMBPASSWD, smb);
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

void BM_UserGet(benchmark::State &state)
{
	const int64_t n = state.range(0);
	WriteUsers(n);
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++) {
			PQELOUSER user = nullptr;
			if (QELOUserGet(Name("user", i, n).c_str(), &user) != 0)
				state.SkipWithError("QELOUserGet failed");
			QELOUserFree(user);
		}
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			if (!getpwnam(Name("user", i, n).c_str()))
				state.SkipWithError("getpwnam failed");
		t.base += Seconds(start);
	}
	t.Report(state, kLookups);
}

void BM_GroupGet(benchmark::State &state)
{
	const int64_t n = state.range(0);
	WriteGroups(n);
	Sides t;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++) {
			PQELOGROUP group = nullptr;
			if (QELOGroupGet(Name("group", i, n).c_str(), &group) != 0)
				state.SkipWithError("QELOGroupGet failed");
			QELOGroupFree(group);
		}
		t.ours += Seconds(start);
		start = std::chrono::steady_clock::now();
		for (int i = 0; i < kLookups; i++)
			if (!getgrnam(Name("group", i, n).c_str()))
				state.SkipWithError("getgrnam failed");
		t.base += Seconds(start);
	}
	t.Report(state, kLookups);
}

BENCHMARK(BM_UserGet)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupGet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"});
}

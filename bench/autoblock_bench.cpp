/* Adding one block to deny files of 1,000 and 100,000 records, with expiry
 * on, against a baseline of one sequential read of the same file and one
 * write of its bytes to another file (synced, as the add syncs its copy),
 * in the same run.
 *
 * Run from the build tree: the program lays out an appliance root and
 * re-runs itself inside the sandbox. Each size reports the time of one add,
 * of the baseline, and their ratio (add / baseline). */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <cstring>

#include "bench_sandbox.h"
#include "qelo/autoblock.h"

namespace
{

constexpr char kDeny[] = "/etc/qeloIPs.deny";
constexpr char kCopy[] = "/etc/qeloIPs.copy";

using qelo::bench::Seconds;

/* n live records of distinct addresses, a quarter hour old. */
void Lay(size_t n)
{
	std::vector<unsigned char> file(n * 8);
	uint32_t t = uint32_t(time(nullptr)) - 900;
	for (size_t i = 0; i < n; i++) {
		unsigned char *r = &file[i * 8];
		for (int b = 0; b < 4; b++)
			r[b] = static_cast<unsigned char>(t >> (8 * b));
		uint32_t addr = htonl(0x0A000001u + uint32_t(i));
		std::memcpy(r + 4, &addr, 4);
	}
	FILE *fp = std::fopen(kDeny, "w");
	if (!fp || std::fwrite(file.data(), 1, file.size(), fp) != file.size() ||
	    std::fclose(fp) != 0)
		std::abort();
}

/* Reads the deny file once and writes its bytes to another file. */
void Baseline()
{
	std::vector<char> buf(1 << 20);
	int in = open(kDeny, O_RDONLY), out = open(kCopy, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (in < 0 || out < 0)
		std::abort();
	ssize_t n;
	while ((n = read(in, buf.data(), buf.size())) > 0)
		if (write(out, buf.data(), size_t(n)) != n)
			std::abort();
	if (fsync(out) != 0)
		std::abort();
	close(in);
	close(out);
}

void AddOneBlock(benchmark::State &state)
{
	Lay(static_cast<size_t>(state.range(0)));
	/* The first add of the address is a new block (event log); the timed
	 * ones move its live record to the end, as the file size stays. */
	if (QELOAutoBlockIPAdd("192.0.2.1") != 0)
		state.SkipWithError("add failed");
	double add = 0, base = 0;
	for (auto _ : state) {
		auto t = std::chrono::steady_clock::now();
		if (QELOAutoBlockIPAdd("192.0.2.1") != 0)
			state.SkipWithError("add failed");
		add += Seconds(t);
		t = std::chrono::steady_clock::now();
		Baseline();
		base += Seconds(t);
	}
	state.counters["add_s"] = add / double(state.iterations());
	state.counters["read_write_s"] = base / double(state.iterations());
	state.counters["ratio"] = base > 0 ? add / base : 0;
}
BENCHMARK(AddOneBlock)->Arg(1000)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

/* The base appliance with expiry on (1 day). */
bool ExpiryOn(const std::string &root)
{
	FILE *conf = std::fopen((root + "/etc/qeloinfo.conf").c_str(), "a");
	if (!conf)
		return false;
	bool ok = std::fputs("autoblock_expriedday=\"1\"\n", conf) >= 0;
	return std::fclose(conf) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base"}, ExpiryOn);
}

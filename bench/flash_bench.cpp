/* The flash write and verify against dd and cmp of the same bytes on the same
 * emulated partition, in one run, and the memory they need.
 *
 * Run from the build tree: the program lays out an appliance root with one
 * 64 MiB emulated partition and re-runs itself inside the sandbox. Each size
 * reports its time for UPDTCopyFile + UPDTVerifyFile and for dd + cmp; the
 * ratio counter is updater / (dd + cmp), measured over the same number of
 * rounds. peak_rss_kib is this process's peak resident set after the run. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "bench_sandbox.h"
#include "flash/flash_internal.h"
#include "qelo/mtd.h"
#include "updt/flash.h"

namespace
{

constexpr char kDev[] = "/dev/mtd1";
constexpr size_t kPartition = 64u << 20;

std::string ImagePath(size_t size)
{
	return "/tmp/image-" + std::to_string(size);
}

void MakeImage(size_t size)
{
	std::string path = ImagePath(size);
	if (access(path.c_str(), F_OK) == 0)
		return;
	std::string cmd = "head -c " + std::to_string(size) + " /dev/urandom > " + path;
	if (std::system(cmd.c_str()) != 0)
		std::abort();
}

void Erase()
{
	if (QELOMTDUnlockPartition(kDev) < 0 || QELOMTDErasePartition(kDev) < 0)
		std::abort();
}

using qelo::bench::Seconds;

void WriteAndVerify(benchmark::State &state)
{
	size_t size = static_cast<size_t>(state.range(0));
	MakeImage(size);
	std::string image = ImagePath(size);
	std::string dd = "dd if=" + image + " of=" + kDev + " bs=16384 2>/dev/null && cmp -n " +
	                 std::to_string(size) + " " + image + " " + kDev;
	double ours = 0, theirs = 0;
	for (auto _ : state) {
		Erase();
		updt::flash::g_progress = {2 * size, 0, -1, false, 'P'};
		auto t = std::chrono::steady_clock::now();
		if (UPDTCopyFile(image.c_str(), kDev, size, 16384) < 0 ||
		    UPDTVerifyFile(image.c_str(), kDev, size, 8192) < 0)
			state.SkipWithError("write or verify failed");
		ours += Seconds(t);

		Erase();
		t = std::chrono::steady_clock::now();
		if (std::system(dd.c_str()) != 0)
			state.SkipWithError("dd or cmp failed");
		theirs += Seconds(t);
	}
	state.counters["updater_s"] = ours / static_cast<double>(state.iterations());
	state.counters["dd_cmp_s"] = theirs / static_cast<double>(state.iterations());
	state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
	struct rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	state.counters["peak_rss_kib"] = static_cast<double>(ru.ru_maxrss);
}
BENCHMARK(WriteAndVerify)
        ->Arg(1 << 20)
        ->Arg(16 << 20)
        ->Arg(64 << 20)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);

/* The base appliance with one erased emulated partition, mtd1. */
bool AddPartition(const std::string &root)
{
	FILE *dev = std::fopen((root + "/dev/mtd1").c_str(), "w");
	if (!dev)
		return false;
	std::string erased(1 << 20, '\xFF');
	bool ok = true;
	for (size_t done = 0; ok && done < kPartition; done += erased.size())
		ok = std::fwrite(erased.data(), 1, erased.size(), dev) == erased.size();
	ok = std::fclose(dev) == 0 && ok;
	FILE *flash = std::fopen((root + "/sim/flash").c_str(), "w");
	if (!flash)
		return false;
	ok = std::fprintf(flash, "erasesize 0x10000\ndevice 1 0x0 0x%zX\n", kPartition) > 0 && ok;
	return std::fclose(flash) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base"}, AddPartition);
}

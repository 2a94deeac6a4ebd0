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

double Seconds(std::chrono::steady_clock::time_point since)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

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

/* Outside the sandbox: an appliance root with the emulated partition, and
 * this program run again inside it. */
int RunInSandbox(int argc, char **argv)
{
	char tmpl[] = "/tmp/flash-bench-XXXXXX";
	if (!mkdtemp(tmpl))
		return 1;
	std::string root = std::string(tmpl) + "/root";
	std::string src = QELO_SOURCE_DIR;
	std::string setup = src + "/sim/sandbox --root " + root + " --fixture base >/dev/null && " +
	                    "head -c " + std::to_string(kPartition) +
	                    " /dev/zero | tr '\\0' '\\377' > " + root +
	                    "/dev/mtd1 && printf 'erasesize 0x10000\\ndevice 1 0x0 0x" +
	                    [] {
		                    char hex[16];
		                    std::snprintf(hex, sizeof(hex), "%zX", kPartition);
		                    return std::string(hex);
	                    }() +
	                    "\\n' > " + root + "/sim/flash";
	if (std::system(setup.c_str()) != 0)
		return 1;
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (n <= 0)
		return 1;
	self[n] = '\0';
	std::string cmd = src + "/sim/sandbox --root " + root + " --preload " + QELO_BINARY_DIR +
	                  "/sim/libqelosim.so -- " + self;
	for (int i = 1; i < argc; ++i)
		cmd += std::string(" '") + argv[i] + "'";
	int rc = std::system(cmd.c_str());
	if (std::system(("rm -rf " + std::string(tmpl)).c_str()) != 0)
		std::fprintf(stderr, "cannot remove %s\n", tmpl);
	return rc == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	const char *inside = std::getenv("QELO_IN_SANDBOX");
	if (!inside || std::string(inside) != "1")
		return RunInSandbox(argc, argv);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

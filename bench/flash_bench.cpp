/* The flash write and verify against one plain copy and compare of the same
 * bytes on the same emulated partition, in one run, and the memory they
 * need.
 *
 * Run from the build tree: the program lays out an appliance root with one
 * 64 MiB emulated partition and re-runs itself inside the sandbox. Each size
 * reports its time for UPDTCopyFile + UPDTVerifyFile (with the updater's own
 * write and verify chunk sizes) and for the baseline: the same image read
 * and written to the partition, then both read back and compared, in 64 KiB
 * reads and writes of this process, so no process start is measured. The
 * two alternate round by round; the ratio counter is updater / baseline.
 * peak_rss_kib is this process's peak resident set after the run. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

constexpr size_t kPlainChunk = 64 << 10;

/* Reads up to n bytes, as many as there are: the count, or -1. */
ssize_t ReadFull(int fd, char *buf, size_t n)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = read(fd, buf + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return -1;
		if (r == 0)
			break;
		got += size_t(r);
	}
	return ssize_t(got);
}

/* The same work without the updater: copy size bytes of the image to the
 * partition, then read both back and compare. true when they agree. */
bool PlainCopyAndCompare(const char *image, size_t size)
{
	static std::vector<char> a(kPlainChunk), b(kPlainChunk);
	int src = open(image, O_RDONLY | O_CLOEXEC), dev = open(kDev, O_WRONLY | O_CLOEXEC);
	bool ok = src >= 0 && dev >= 0;
	for (size_t done = 0; ok && done < size;) {
		ssize_t n = ReadFull(src, a.data(), std::min(kPlainChunk, size - done));
		ok = n > 0 && write(dev, a.data(), size_t(n)) == n;
		done += size_t(n);
	}
	close(src);
	close(dev);
	src = open(image, O_RDONLY | O_CLOEXEC);
	dev = open(kDev, O_RDONLY | O_CLOEXEC);
	ok = ok && src >= 0 && dev >= 0;
	for (size_t done = 0; ok && done < size;) {
		size_t want = std::min(kPlainChunk, size - done);
		ok = ReadFull(src, a.data(), want) == ssize_t(want) &&
		     ReadFull(dev, b.data(), want) == ssize_t(want) &&
		     std::memcmp(a.data(), b.data(), want) == 0;
		done += want;
	}
	close(src);
	close(dev);
	return ok;
}

void WriteAndVerify(benchmark::State &state)
{
	size_t size = static_cast<size_t>(state.range(0));
	MakeImage(size);
	std::string image = ImagePath(size);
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
		if (!PlainCopyAndCompare(image.c_str(), size))
			state.SkipWithError("plain copy or compare failed");
		theirs += Seconds(t);
	}
	state.counters["updater_s"] = ours / static_cast<double>(state.iterations());
	state.counters["plain_s"] = theirs / static_cast<double>(state.iterations());
	state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
	struct rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	state.counters["peak_rss_kib"] = static_cast<double>(ru.ru_maxrss);
}
BENCHMARK(WriteAndVerify)
        ->Arg(1 << 20)
        ->Arg(16 << 20)
        ->Arg(64 << 20)
        ->Iterations(3)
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

/* Reading one key from and setting one key in settings files of 100 to
 * 100,000 lines, beside a plain read of the file and a plain read, write,
 * sync, rename and directory sync of it (the work a safe rewrite cannot
 * skip): a key read should cost about one read, a key set about one read
 * and one write. TMPDIR picks the file system (a disk, or a tmpfs such as
 * /dev/shm). */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "slib/file.h"

#include "bench_ratio.h"

namespace
{

/* A settings file of n lines in a private folder; the key looked for is the
 * last one, so every reader goes through the whole file. */
class SettingsFile
{
public:
	explicit SettingsFile(int lines)
	{
		const char *base = std::getenv("TMPDIR");
		dir_ = std::string(base && *base ? base : "/tmp") + "/qelo-kv-bench-XXXXXX";
		if (!mkdtemp(dir_.data()))
			std::abort();
		path_ = dir_ + "/qeloinfo.conf";
		std::string text;
		for (int i = 0; i < lines; i++)
			text += "key" + std::to_string(i) + "=\"value number " + std::to_string(i) +
			        "\"\n";
		last_key_ = "key" + std::to_string(lines - 1);
		FILE *fp = std::fopen(path_.c_str(), "w");
		std::fwrite(text.data(), 1, text.size(), fp);
		std::fclose(fp);
	}
	~SettingsFile()
	{
		std::string cmd = "rm -rf '" + dir_ + "'";
		if (std::system(cmd.c_str()) != 0)
			std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
	}
	const char *path() const { return path_.c_str(); }
	const char *last_key() const { return last_key_.c_str(); }
	std::string dir() const { return dir_; }

private:
	std::string dir_, path_, last_key_;
};

/* The whole file into buf (kept across iterations, so the baseline pays
 * for the read only). */
size_t ReadAll(const char *path, std::string &buf)
{
	FILE *fp = std::fopen(path, "re");
	size_t used = 0;
	for (size_t n;; used += n) {
		if (buf.size() - used < 65536)
			buf.resize(buf.size() + 65536);
		if ((n = std::fread(buf.data() + used, 1, buf.size() - used, fp)) == 0)
			break;
	}
	std::fclose(fp);
	return used;
}

void BM_GetKeyValue(benchmark::State &state)
{
	SettingsFile file(int(state.range(0)));
	char value[64];
	for (auto _ : state)
		benchmark::DoNotOptimize(
		        SLIBFileGetKeyValue(file.path(), file.last_key(), value, sizeof(value), 0));
}

void BM_BaselineReadAndSearch(benchmark::State &state)
{
	SettingsFile file(int(state.range(0)));
	std::string needle = std::string("\n") + file.last_key() + "=";
	std::string buf;
	ReadAll(file.path(), buf); /* the buffer's growth is not timed */
	for (auto _ : state) {
		size_t n = ReadAll(file.path(), buf);
		benchmark::DoNotOptimize(memmem(buf.data(), n, needle.data(), needle.size()));
	}
}

void BM_SetKeyValue(benchmark::State &state)
{
	SettingsFile file(int(state.range(0)));
	int i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(SLIBFileSetKeyValue(file.path(), file.last_key(),
		                                             ++i % 2 ? "a" : "b", "%s=\"%s\"\n"));
}

void BM_BaselineReadWriteRenameSync(benchmark::State &state)
{
	SettingsFile file(int(state.range(0)));
	std::string tmp = file.dir() + "/copy";
	std::string buf;
	ReadAll(file.path(), buf); /* the buffer's growth is not timed */
	for (auto _ : state) {
		size_t n = ReadAll(file.path(), buf);
		FILE *fp = std::fopen(tmp.c_str(), "we");
		std::fwrite(buf.data(), 1, n, fp);
		std::fflush(fp);
		fsync(fileno(fp));
		std::fclose(fp);
		benchmark::DoNotOptimize(std::rename(tmp.c_str(), file.path()));
		int dir = open(file.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		fsync(dir);
		close(dir);
	}
}

#define QELO_SIZES Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_GetKeyValue)->QELO_SIZES;
BENCHMARK(BM_BaselineReadAndSearch)->QELO_SIZES;
BENCHMARK(BM_SetKeyValue)->QELO_SIZES;
BENCHMARK(BM_BaselineReadWriteRenameSync)->QELO_SIZES;

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::RunWithRatios(argc, argv,
	                                  {{"BM_GetKeyValue", "BM_BaselineReadAndSearch"},
	                                   {"BM_SetKeyValue", "BM_BaselineReadWriteRenameSync"}});
}

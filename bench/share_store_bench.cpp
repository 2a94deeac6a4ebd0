/* Reading an smb.conf of 100 and 2,000 shares into the share store and
 * dumping the store back, each beside a baseline in the same run: reading
 * the same file line by line (each line split at its '=') and writing the
 * same lines to a temporary sibling that is synced and renamed into place,
 * as the dump does. Both should grow linearly with the shares.
 *
 * Run from the build tree: the program lays out an appliance root with the
 * account fixture and re-runs itself inside the sandbox. Each size reports
 * the store's time, the baseline's and their ratio (store / baseline). */
#include "qelo/share.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench_sandbox.h"

namespace
{

constexpr char kTree[] = "/tmp/bench.qeloshare";
constexpr char kCopy[] = "/usr/qelo/etc/smb.copy";
constexpr char kCopyTmp[] = "/usr/qelo/etc/smb.copy.tmp";

using qelo::bench::Seconds;

/* n shares in the writer's form, their lists naming the fixture's users
 * and groups. */
void Lay(int64_t n)
{
	std::string text = "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n";
	for (int64_t i = 0; i < n; i++) {
		std::string name = "share" + std::to_string(i);
		text += "[" + name +
		        "]\n\tinvalid users=nobody,@dev,nobody\n"
		        "\tvalid users=nobody,bob,alice,@staff,nobody\n"
		        "\tcomment=\"Folder " +
		        std::to_string(i) + "\"\n\tpath=/volume1/" + name +
		        "\n\tguest ok=no\n\tbrowseable=yes\n\tftp disable list=no\n"
		        "\tftp disable modify=yes\n\tftp disable download=no\n"
		        "\tread list=nobody,bob,nobody\n\twrite list=nobody,alice,@staff,nobody\n"
		        "\twriteable=no\n";
	}
	FILE *fp = std::fopen(QELO_SHARE_CONF, "w");
	if (!fp || std::fwrite(text.data(), 1, text.size(), fp) != text.size() ||
	    std::fclose(fp) != 0)
		std::abort();
}

/* Reads the file line by line, splitting each at its '='. */
size_t BaselineRead()
{
	FILE *fp = std::fopen(QELO_SHARE_CONF, "re");
	if (!fp)
		std::abort();
	char *line = nullptr;
	size_t cap = 0, keys = 0;
	while (getline(&line, &cap, fp) > 0)
		keys += std::strchr(line, '=') != nullptr;
	std::free(line);
	std::fclose(fp);
	return keys;
}

/* Writes the same lines to a synced sibling renamed over a copy (the
 * settings file itself stays the store's). */
void BaselineWrite()
{
	FILE *in = std::fopen(QELO_SHARE_CONF, "re"), *out = std::fopen(kCopyTmp, "we");
	if (!in || !out)
		std::abort();
	char *line = nullptr;
	size_t cap = 0;
	ssize_t n;
	while ((n = getline(&line, &cap, in)) > 0)
		if (std::fwrite(line, 1, size_t(n), out) != size_t(n))
			std::abort();
	std::free(line);
	std::fclose(in);
	if (std::fflush(out) != 0 || fsync(fileno(out)) != 0 || std::fclose(out) != 0 ||
	    rename(kCopyTmp, kCopy) != 0)
		std::abort();
}

void Report(benchmark::State &state, const char *name, double store, double base)
{
	state.counters[std::string(name) + "_s"] = store / double(state.iterations());
	state.counters["line_by_line_s"] = base / double(state.iterations());
	state.counters["ratio"] = base > 0 ? store / base : 0;
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Read(benchmark::State &state)
{
	Lay(state.range(0));
	double store = 0, base = 0;
	for (auto _ : state) {
		unlink(kTree);
		PQELOSHAREDB db = nullptr;
		auto t = std::chrono::steady_clock::now();
		if (QELOShareDBOpenFile(&db, kTree) != 1)
			state.SkipWithError("build failed");
		store += Seconds(t);
		if (db)
			QELOShareDBClose(db);
		t = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(BaselineRead());
		base += Seconds(t);
	}
	Report(state, "build", store, base);
}

void Dump(benchmark::State &state)
{
	Lay(state.range(0));
	PQELOSHAREDB db = QELOShareDBOpen();
	if (!db) {
		state.SkipWithError("open failed");
		return;
	}
	double store = 0, base = 0;
	for (auto _ : state) {
		auto t = std::chrono::steady_clock::now();
		if (QELOShareDBDump(db) != 0)
			state.SkipWithError("dump failed");
		store += Seconds(t);
		t = std::chrono::steady_clock::now();
		BaselineWrite();
		base += Seconds(t);
	}
	QELOShareDBClose(db);
	Report(state, "dump", store, base);
}

BENCHMARK(Read)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(Dump)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::Main(argc, argv, {"base", "accounts"});
}

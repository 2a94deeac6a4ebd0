/* The record store beside the raw btree handle it wraps: put, get and a full
 * cursor walk over the same records in the same run. The store's overhead
 * (argument checks, copies into growable buffers) is the ratio of each pair. */
#include "qelo/bdb.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <db_185.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

class Dir
{
public:
	Dir()
	{
		char tmpl[] = "/tmp/qelo-bench-XXXXXX";
		path_ = mkdtemp(tmpl) ? tmpl : "";
	}
	~Dir()
	{
		std::error_code ec;
		std::filesystem::remove_all(path_, ec);
	}
	std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

std::vector<std::string> Keys(int64_t n)
{
	std::vector<std::string> keys;
	char buf[32];
	for (int64_t i = 0; i < n; i++) {
		std::snprintf(buf, sizeof buf, "user%08lld", static_cast<long long>(i * 7919 % n));
		keys.emplace_back(buf);
	}
	return keys;
}

const std::string kValue(48, 'v');

DB *RawOpen(const std::string &path)
{
	return dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_BTREE, nullptr);
}

void RawPut(DB *db, const std::string &k)
{
	DBT key{const_cast<char *>(k.data()), k.size()};
	DBT data{const_cast<char *>(kValue.data()), kValue.size()};
	db->put(db, &key, &data, 0);
}

/* A tree file holding n records, shared by the get and walk benchmarks. */
const std::string &Filled(int64_t n)
{
	static Dir dir;
	static std::string paths[2];
	std::string &path = paths[n > 1000];
	if (path.empty()) {
		path = dir.File("filled" + std::to_string(n));
		DB *db = RawOpen(path);
		for (const auto &k : Keys(n))
			RawPut(db, k);
		db->close(db);
	}
	return path;
}

void BM_StorePut(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	Dir dir;
	for (auto _ : state) {
		state.PauseTiming();
		std::string path = dir.File("t" + std::to_string(state.iterations()));
		PQELOBDB db = QELOBDbOpenMode(path.c_str(), O_RDWR | O_CREAT, 0, 0600);
		state.ResumeTiming();
		for (const auto &k : keys)
			QELOBDbSet(db, k.data(), k.size(), kValue.data(), kValue.size());
		state.PauseTiming();
		QELOBDbClose(db);
		unlink(path.c_str());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawPut(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	Dir dir;
	for (auto _ : state) {
		state.PauseTiming();
		std::string path = dir.File("t" + std::to_string(state.iterations()));
		DB *db = RawOpen(path);
		state.ResumeTiming();
		for (const auto &k : keys)
			RawPut(db, k);
		state.PauseTiming();
		db->close(db);
		unlink(path.c_str());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StoreGet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	PQELOBDB db = QELOBDbOpen(Filled(state.range(0)).c_str(), O_RDONLY, 0);
	void *buf = nullptr;
	uint32_t cb = 0;
	for (auto _ : state) {
		for (const auto &k : keys)
			benchmark::DoNotOptimize(QELOBDbGet(db, k.data(), k.size(), &buf, &cb));
	}
	QELOBDbBufFree(buf);
	QELOBDbClose(db);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawGet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	DB *db = dbopen(Filled(state.range(0)).c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
	for (auto _ : state) {
		for (const auto &k : keys) {
			DBT key{const_cast<char *>(k.data()), k.size()}, data{};
			benchmark::DoNotOptimize(db->get(db, &key, &data, 0));
			benchmark::DoNotOptimize(data.data);
		}
	}
	db->close(db);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StoreWalk(benchmark::State &state)
{
	PQELOBDB db = QELOBDbOpen(Filled(state.range(0)).c_str(), O_RDONLY, 0);
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (auto _ : state) {
		QELOBDbCursorSetType(db, BDB_CURSOR_FIRST);
		int64_t n = 0;
		while (QELOBDbCursorGet(db, 1, &key, &cb_key, &data, &cb_data) == 0) {
			QELOBDbCursorSetType(db, BDB_CURSOR_NEXT);
			n++;
		}
		benchmark::DoNotOptimize(n);
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	QELOBDbClose(db);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawWalk(benchmark::State &state)
{
	DB *db = dbopen(Filled(state.range(0)).c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
	for (auto _ : state) {
		DBT key{}, data{};
		int64_t n = 0;
		for (unsigned flag = R_FIRST; db->seq(db, &key, &data, flag) == 0; flag = R_NEXT)
			n++;
		benchmark::DoNotOptimize(n);
	}
	db->close(db);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StorePut)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPut)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGet)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGet)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWalk)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWalk)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	return qelo::bench::RunWithRatios(argc, argv,
	                                  {{"BM_StorePut", "BM_RawPut"},
	                                   {"BM_StoreGet", "BM_RawGet"},
	                                   {"BM_StoreWalk", "BM_RawWalk"}});
}

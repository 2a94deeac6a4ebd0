/* String lists and string hashes beside the standard containers doing the
 * same work in the same run: compare the items_per_second of each SLIB
 * benchmark with its Std twin. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "slib/hash.h"
#include "slib/list.h"

#include "bench_ratio.h"

namespace
{

/* n distinct keys of 6 to 14 lower-case letters and digits, as account
 * and share names are, in a fixed order. Keys that differ only in a few
 * digits (user0000001, user0000002, ...) would measure the bucket function
 * instead: it sums 4-byte groups, so such keys share sums, which the file
 * formats fix and no implementation can change. */
std::vector<std::string> Keys(int64_t n)
{
	std::mt19937 random(42);
	std::uniform_int_distribution<int> length(6, 14), symbol(0, 35);
	std::unordered_set<std::string> seen;
	std::vector<std::string> keys;
	keys.reserve(static_cast<size_t>(n));
	while (static_cast<int64_t>(keys.size()) < n) {
		std::string key(static_cast<size_t>(length(random)), ' ');
		for (char &c : key) {
			int v = symbol(random);
			c = static_cast<char>(v < 26 ? 'a' + v : '0' + v - 26);
		}
		if (seen.insert(key).second)
			keys.push_back(std::move(key));
	}
	return keys;
}

PSLIBSZLIST FilledList(const std::vector<std::string> &keys, int sort_type)
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(0);
	for (const auto &key : keys)
		SLIBSzListPush(&list, key.c_str());
	SLIBSzListSort(list, sort_type);
	return list;
}

PSLIBSZHASH FilledHash(const std::vector<std::string> &keys)
{
	PSLIBSZHASH hash = SLIBSzHashAlloc(0);
	for (const auto &key : keys)
		SLIBSzHashSetValue(&hash, key.c_str(), "value");
	return hash;
}

/* ---- list ---- */

void SlibListPush(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		for (const auto &key : keys)
			SLIBSzListPush(&list, key.c_str());
		benchmark::DoNotOptimize(list);
		SLIBSzListFree(list);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdListPush(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		std::vector<std::string> list;
		for (const auto &key : keys)
			list.push_back(key);
		benchmark::DoNotOptimize(list.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SlibListSortedInsert(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		list->sortType = SZLIST_SORT_CASE;
		for (const auto &key : keys)
			SLIBSzListInsert(&list, 0, key.c_str());
		benchmark::DoNotOptimize(list);
		SLIBSzListFree(list);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* The list keeps pointers to its own copies of the strings and moves the
 * pointers on an insert: so does its twin (strings of their own, a vector
 * of pointers kept in order). */
void StdListSortedInsert(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	auto less = [](const char *a, const char *b) { return std::strcmp(a, b) < 0; };
	for (auto _ : state) {
		std::vector<char *> list;
		for (const auto &key : keys) {
			char *copy = strdup(key.c_str());
			list.insert(std::lower_bound(list.begin(), list.end(), copy, less), copy);
		}
		benchmark::DoNotOptimize(list.data());
		for (char *item : list)
			std::free(item);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SlibListFind(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	PSLIBSZLIST list = FilledList(keys, SZLIST_SORT_CASE);
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(SLIBSzListFind(list, keys[i].c_str()));
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
	SLIBSzListFree(list);
}

void StdListFind(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	std::vector<std::string> list = keys;
	std::sort(list.begin(), list.end());
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(std::lower_bound(list.begin(), list.end(), keys[i]));
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
}

void SlibListSort(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		state.PauseTiming();
		PSLIBSZLIST list = FilledList(keys, SZLIST_SORT_NONE);
		state.ResumeTiming();
		SLIBSzListSort(list, SZLIST_SORT_CASE);
		benchmark::DoNotOptimize(list);
		state.PauseTiming();
		SLIBSzListFree(list);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdListSort(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		state.PauseTiming();
		std::vector<std::string> list = keys;
		state.ResumeTiming();
		std::sort(list.begin(), list.end());
		benchmark::DoNotOptimize(list.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* ---- hash ---- */

/* From an empty hash of the default size: every growth is included. */
void SlibHashGrowth(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		PSLIBSZHASH hash = FilledHash(keys);
		benchmark::DoNotOptimize(hash);
		SLIBSzHashFree(hash);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdHashGrowth(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		std::unordered_map<std::string, std::string> hash;
		for (const auto &key : keys)
			hash[key] = "value";
		benchmark::DoNotOptimize(hash.size());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* Replacing the value of a present key. */
void SlibHashSet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	PSLIBSZHASH hash = FilledHash(keys);
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(SLIBSzHashSetValue(&hash, keys[i].c_str(), "VALUE"));
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
	SLIBSzHashFree(hash);
}

void StdHashSet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	std::unordered_map<std::string, std::string> hash;
	for (const auto &key : keys)
		hash[key] = "value";
	size_t i = 0;
	for (auto _ : state) {
		hash[keys[i]] = "VALUE";
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
}

void SlibHashGet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	PSLIBSZHASH hash = FilledHash(keys);
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(SzSLIBSzHashGetValue(hash, keys[i].c_str()));
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
	SLIBSzHashFree(hash);
}

void StdHashGet(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	std::unordered_map<std::string, std::string> hash;
	for (const auto &key : keys)
		hash[key] = "value";
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(hash.find(keys[i]));
		i = i + 1 == keys.size() ? 0 : i + 1;
	}
	state.SetItemsProcessed(state.iterations());
}

/* Removing every key of a full hash; the refill is not timed. */
void SlibHashRemove(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		state.PauseTiming();
		PSLIBSZHASH hash = FilledHash(keys);
		state.ResumeTiming();
		for (const auto &key : keys)
			benchmark::DoNotOptimize(SzSLIBSzHashRemoveKey(hash, key.c_str()));
		state.PauseTiming();
		SLIBSzHashFree(hash);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdHashRemove(benchmark::State &state)
{
	auto keys = Keys(state.range(0));
	for (auto _ : state) {
		state.PauseTiming();
		std::unordered_map<std::string, std::string> hash;
		for (const auto &key : keys)
			hash[key] = "value";
		state.ResumeTiming();
		for (const auto &key : keys)
			benchmark::DoNotOptimize(hash.erase(key));
		state.PauseTiming();
		hash.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

#define QELO_SIZES Arg(10)->Arg(1000)->Arg(100000)
BENCHMARK(SlibListPush)->QELO_SIZES;
BENCHMARK(StdListPush)->QELO_SIZES;
BENCHMARK(SlibListSortedInsert)->QELO_SIZES;
BENCHMARK(StdListSortedInsert)->QELO_SIZES;
BENCHMARK(SlibListFind)->QELO_SIZES;
BENCHMARK(StdListFind)->QELO_SIZES;
BENCHMARK(SlibListSort)->QELO_SIZES;
BENCHMARK(StdListSort)->QELO_SIZES;
BENCHMARK(SlibHashGrowth)->QELO_SIZES;
BENCHMARK(StdHashGrowth)->QELO_SIZES;
BENCHMARK(SlibHashSet)->QELO_SIZES;
BENCHMARK(StdHashSet)->QELO_SIZES;
BENCHMARK(SlibHashGet)->QELO_SIZES;
BENCHMARK(StdHashGet)->QELO_SIZES;
BENCHMARK(SlibHashRemove)->QELO_SIZES;
BENCHMARK(StdHashRemove)->QELO_SIZES;

int main(int argc, char **argv)
{
	return qelo::bench::RunWithRatios(argc, argv,
	                                  {{"SlibListPush", "StdListPush"},
	                                   {"SlibListSortedInsert", "StdListSortedInsert"},
	                                   {"SlibListFind", "StdListFind"},
	                                   {"SlibListSort", "StdListSort"},
	                                   {"SlibHashGrowth", "StdHashGrowth"},
	                                   {"SlibHashSet", "StdHashSet"},
	                                   {"SlibHashGet", "StdHashGet"},
	                                   {"SlibHashRemove", "StdHashRemove"}});
}

/* Benchmarks that measure the library and its baseline as two benchmarks:
 * after the usual table, each pair's ratio (library / baseline, real time)
 * at every argument that ran for both. */
#ifndef BENCH_BENCH_RATIO_H
#define BENCH_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qelo::bench
{

/* The names of a benchmark of the library and of its baseline. */
struct Pair {
	const char *ours, *baseline;
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
	explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &run : runs)
			if (run.run_type == Run::RT_Iteration && !run.error_occurred)
				times_[run.benchmark_name()] = run.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}

	void Finalize() override
	{
		bool header = false;
		for (const auto &pair : pairs_) {
			const std::string ours = std::string(pair.ours) + "/";
			for (const auto &[name, time] : times_) {
				if (name.compare(0, ours.size(), ours) != 0)
					continue;
				auto base =
				        times_.find(pair.baseline + name.substr(ours.size() - 1));
				if (base == times_.end() || base->second <= 0)
					continue;
				if (!header)
					std::printf("\n%-56s %s\n",
					            "ratio to the baseline (real time)", "ratio");
				header = true;
				std::string what = name + " / " + base->first;
				std::printf("%-56s %.2f\n", what.c_str(), time / base->second);
			}
		}
		std::fflush(stdout);
		ConsoleReporter::Finalize();
	}

private:
	std::vector<Pair> pairs_;
	std::map<std::string, double> times_;
};

/* The two sides of a benchmark that alternates the library and its
 * baseline within each iteration, so that both see the same load: each
 * side's time per iteration and their ratio as counters. */
struct Sides {
	double ours = 0, base = 0;
	void Report(benchmark::State &state, int64_t items) const
	{
		state.counters["ours_s"] = ours / double(state.iterations());
		state.counters["base_s"] = base / double(state.iterations());
		state.counters["ratio"] = base > 0 ? ours / base : 0;
		state.SetItemsProcessed(state.iterations() * items);
	}
};

/* main() of such a benchmark. */
inline int RunWithRatios(int argc, char **argv, std::vector<Pair> pairs)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RatioReporter reporter(std::move(pairs));
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}

} // namespace qelo::bench

#endif

/* Benchmarks that measure the library and its baseline as two benchmarks:
 * besides the usual report, each pair's ratio (library / baseline, real
 * time) at every argument that ran for both. */
#ifndef BENCH_BENCH_RATIO_H
#define BENCH_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace qelo::bench
{

/* The names of a benchmark of the library and of its baseline. */
struct Pair {
	const char *ours, *baseline;
};

/* Shows the runs as Google Benchmark's own options ask (--benchmark_format,
 * --benchmark_color, ...), then each pair's ratio: after the table with the
 * console format, on standard error with another, whose output must stay
 * what that format reads. */
class RatioReporter : public benchmark::BenchmarkReporter
{
public:
	explicit RatioReporter(std::vector<Pair> pairs)
	    : shown_(benchmark::CreateDefaultDisplayReporter()), pairs_(std::move(pairs))
	{
	}

	bool ReportContext(const Context &context) override
	{
		return shown_->ReportContext(context);
	}

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &run : runs)
			if (run.run_type == Run::RT_Iteration && !run.error_occurred)
				times_[run.benchmark_name()] = run.GetAdjustedRealTime();
		shown_->ReportRuns(runs);
	}

	void Finalize() override
	{
		shown_->Finalize();
		const bool console = dynamic_cast<benchmark::ConsoleReporter *>(shown_) != nullptr;
		std::ostream &out = console ? shown_->GetOutputStream() : std::cerr;
		bool header = false;
		char line[160];
		for (const auto &pair : pairs_) {
			const std::string ours = std::string(pair.ours) + "/";
			for (const auto &[name, time] : times_) {
				if (name.compare(0, ours.size(), ours) != 0)
					continue;
				auto base =
				        times_.find(pair.baseline + name.substr(ours.size() - 1));
				if (base == times_.end() || base->second <= 0)
					continue;
				if (!header) {
					std::snprintf(line, sizeof(line), "\n%-56s %s\n",
					              "ratio to the baseline (real time)", "ratio");
					out << line;
				}
				header = true;
				std::string what = name + " / " + base->first;
				std::snprintf(line, sizeof(line), "%-56s %.2f\n", what.c_str(),
				              time / base->second);
				out << line;
			}
		}
		out.flush();
	}

private:
	/* The library's own reporter for the options given; it keeps it. */
	benchmark::BenchmarkReporter *shown_;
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

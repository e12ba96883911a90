// What the benchmark programs share: the times of one run for the ratios they print at the end,
// and the unzip reference.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantrell::bench {

// Real times of the benchmarks of one run, by benchmark name (the part before the first '/'). With
// --benchmark_repetitions the median of the repetitions is taken; the other aggregates (mean,
// stddev, cv) are not times of a run.
class BenchTimes {
 public:
  void Add(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
    for (const auto& r : runs) {
      const std::string name = r.run_name.function_name;
      if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
        if (r.aggregate_name == "median") medians_[name] = r.GetAdjustedRealTime();
      } else {
        last_[name] = r.GetAdjustedRealTime();
      }
    }
  }
  // 0 when the benchmark did not run.
  double Of(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto l = last_.find(name);
    return l == last_.end() ? 0 : l->second;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> last_;
};

// The reference for extraction: unzip -q -o of `zip` into a fresh host folder `out` each time.
inline void TimeUnzip(benchmark::State& state, const std::string& zip, const std::string& out,
                      uint64_t bytes) {
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
    const std::string cmd = "unzip -q -o \"" + zip + "\" -d \"" + out + "\"";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace vantrell::bench

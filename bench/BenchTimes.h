// Real times of the benchmarks of one run, by benchmark name (the part before the first '/'), for
// the ratios the benchmark programs print at the end. With --benchmark_repetitions the median of
// the repetitions is taken; the other aggregates (mean, stddev, cv) are not times of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vantrell::bench {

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

}  // namespace vantrell::bench

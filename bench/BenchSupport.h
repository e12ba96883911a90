// What the benchmark programs share: the environment, the corpus and the scratch machine they run
// on, the times of one run for the ratios they print at the end, the reporter that prints them
// against their goals, and the raw zlib and unzip references.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Machine.h"

namespace vantrell::bench {

// The value of an environment variable, or `fallback` when it is unset or empty.
inline std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Every byte of a host file; empty when it cannot be read.
inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host folder of the corpus (VANTRELL_BENCH_CORPUS, made absolute); ends the program with
// exit code 2 when there is none.
inline std::string CorpusFolder() {
  const std::string corpus =
      std::filesystem::absolute(Env("VANTRELL_BENCH_CORPUS", "/tmp/vtbench/corpus-small")).string();
  if (!std::filesystem::exists(corpus)) {
    std::fprintf(stderr, "no corpus at %s: run make_corpus.sh --small first\n", corpus.c_str());
    std::exit(2);
  }
  return corpus;
}

// A fresh scratch machine in host folder `dir`, made the current one, whose drive D: shows host
// folder `corpus` (when given).
inline void UseMachine(const std::string& dir, const std::string& corpus) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("VANTRELL_MACHINE", dir.c_str(), 1);
  unsetenv("TEMP");
  platform::ResetPlatformState();
  platform::Machine& m = platform::CurrentMachine();
  if (!corpus.empty()) {
    platform::MachineSettings s = m.Settings();
    platform::DriveSetting d;
    d.letter = 'D';
    d.folder = corpus;
    d.hostFolder = corpus;
    s.drives['D'] = d;
    m.SetSettings(s);
  }
}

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

// The reference for compression: raw zlib deflate at level 9 (window 15, memory level 8) of each
// buffer, the output thrown away.
inline void TimeRawDeflate(benchmark::State& state, const std::vector<std::string>& data,
                           uint64_t bytes) {
  std::vector<unsigned char> out(65536);
  for (auto _ : state) {
    for (const std::string& d : data) {
      z_stream z{};
      deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data()));
      z.avail_in = static_cast<uInt>(d.size());
      int ret;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        ret = deflate(&z, Z_FINISH);
        benchmark::DoNotOptimize(out.data());
      } while (ret == Z_OK);
      deflateEnd(&z);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The reference for extraction: zlib inflate of each member stream from memory, each written in
// 4 KiB writes (the output habit of the loader and the engine) to its own file in a fresh host
// folder `out`.
inline void RawInflateInto(const std::string& out, const std::vector<std::string>& streams) {
  std::filesystem::create_directories(out);
  std::vector<unsigned char> buf(4096);
  for (size_t i = 0; i < streams.size(); ++i) {
    std::FILE* f = std::fopen((out + "/" + std::to_string(i)).c_str(), "wb");
    if (!f) continue;
    std::setvbuf(f, nullptr, _IONBF, 0);
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(streams[i].data()));
    z.avail_in = static_cast<uInt>(streams[i].size());
    int ret;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      ret = inflate(&z, Z_NO_FLUSH);
      const size_t n = buf.size() - z.avail_out;
      if (n) std::fwrite(buf.data(), 1, n, f);
    } while (ret == Z_OK);
    inflateEnd(&z);
    std::fclose(f);
  }
}

inline void TimeRawInflate(benchmark::State& state, const std::vector<std::string>& streams,
                           const std::string& out, uint64_t bytes) {
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
    RawInflateInto(out, streams);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A console reporter that ends the run with "ratio A / B = x (goal at most g)" for each goal whose
// two benchmarks both ran. With a scale, the ratio is A / B / scale (per item when A handles
// `scale` times the items of B).
class GoalRatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Goal {
    std::string measured;
    std::string reference;
    double atMost;
    double scale = 1;
  };
  explicit GoalRatioReporter(std::vector<Goal> goals) : goals_(std::move(goals)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    times_.Add(runs);
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Goal& g : goals_) {
      const double a = times_.Of(g.measured), b = times_.Of(g.reference);
      if (a <= 0 || b <= 0) continue;
      std::printf("ratio %s / %s%s = %.2f (goal at most %.2f)\n", g.measured.c_str(),
                  g.reference.c_str(), g.scale == 1 ? "" : " per item", a / b / g.scale,
                  g.atMost);
    }
  }

 private:
  std::vector<Goal> goals_;
  BenchTimes times_;
};

}  // namespace vantrell::bench

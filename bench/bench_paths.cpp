// Windows path lookup of the machine layer against plain host stat calls, in one run.
//
// A folder C:\BENCH of 1000 files (stored as "file_NNNN.dat") on a fresh machine. Measured, each
// over the same 1000 names:
//   ResolveMissing    ResolvePath of names that do not exist (the case of a file about to be
//                     created), e.g. C:\BENCH\new_0001.dat
//   ResolveExact      ResolvePath of existing names given in their stored case
//   ResolveOtherCase  ResolvePath of existing names given in another case (C:\BENCH\FILE_0001.DAT)
//   CreateMissing     ResolvePath of a missing name, then creating it through the layer, in a
//                     folder that grows by one file per name (the habit of an extraction)
//   HostStat          stat() of each host path: the reference
// The ratios to HostStat are printed at the end.
//
// Environment: VANTRELL_BENCH_WORK (default /tmp/vtbench/paths).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
namespace p = vantrell::platform;

namespace {

constexpr int kFiles = 1000;

struct Setup {
  std::string work, folderHost;
  std::vector<std::string> missing, exact, otherCase, hostPaths;
};

std::string Numbered(const char* format, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    const char* w = std::getenv("VANTRELL_BENCH_WORK");
    s.work = w && *w ? w : "/tmp/vtbench/paths";
    fs::remove_all(s.work);
    fs::create_directories(s.work);
    setenv("VANTRELL_MACHINE", s.work.c_str(), 1);
    p::ResetPlatformState();
    p::CreateDirectory("C:\\BENCH");
    p::ResolvePath("C:\\BENCH", &s.folderHost);
    for (int i = 0; i < kFiles; ++i) {
      std::string name = Numbered("file_%04d.dat", i);
      std::ofstream(s.folderHost + "/" + name) << i;
      s.hostPaths.push_back(s.folderHost + "/" + name);
      s.exact.push_back("C:\\BENCH\\" + name);
      s.otherCase.push_back(Numbered("C:\\BENCH\\FILE_%04d.DAT", i));
      s.missing.push_back(Numbered("C:\\BENCH\\new_%04d.dat", i));
    }
    return s;
  }();
  return s;
}

void Resolve(benchmark::State& state, const std::vector<std::string>& names) {
  std::string host;
  for (auto _ : state) {
    for (const std::string& n : names) {
      if (!p::ResolvePath(n, &host)) state.SkipWithError("ResolvePath failed");
      benchmark::DoNotOptimize(host.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void ResolveMissing(benchmark::State& state) { Resolve(state, TheSetup().missing); }
void ResolveExact(benchmark::State& state) { Resolve(state, TheSetup().exact); }
void ResolveOtherCase(benchmark::State& state) { Resolve(state, TheSetup().otherCase); }

void CreateMissing(benchmark::State& state) {
  Setup& s = TheSetup();
  int run = 0;
  std::string host;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = "C:\\GROW" + std::to_string(run++);
    p::CreateDirectory(folder);
    state.ResumeTiming();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = folder + Numbered("\\new_%04d.dat", i);
      p::ResolvePath(name, &host);
      p::HANDLE h = p::CreateFile(name, p::GENERIC_WRITE, 0, p::CREATE_NEW);
      if (h == p::INVALID_HANDLE_VALUE) state.SkipWithError("CreateFile failed");
      p::CloseHandle(h);
    }
    state.PauseTiming();
    p::ResolvePath(folder, &host);
    fs::remove_all(host);
    state.ResumeTiming();
  }
  (void)s;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}

void HostStat(benchmark::State& state) {
  Setup& s = TheSetup();
  struct stat st;
  for (auto _ : state) {
    for (const std::string& h : s.hostPaths) benchmark::DoNotOptimize(::stat(h.c_str(), &st));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.hostPaths.size()));
}

BENCHMARK(HostStat)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ResolveMissing)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ResolveExact)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ResolveOtherCase)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CreateMissing)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      times_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* a : {"ResolveMissing", "ResolveExact", "ResolveOtherCase", "CreateMissing"}) {
      if (!times_.count(a) || !times_.count("HostStat") || times_["HostStat"] <= 0) continue;
      std::printf("ratio %s / HostStat = %.2f\n", a, times_[a] / times_["HostStat"]);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The distribution build against zip -9 -r and raw zlib, in one run, on the benchmark corpus.
//
// The corpus (make_corpus.sh --small, or a bigger one in VANTRELL_BENCH_CORPUS; files whose
// names Windows cannot hold or whose stored path would pass 100 characters are left out of every
// side) is shown to the machine as drive D:. Measured:
//   Build       a stand-alone build into a fresh directory: setup.1 (the installation program),
//               the loader copied as setup.exe (the installation program is a copy of /bin/true), files.1 with every corpus file packed one
//               install file at a time (each appended to the archive, as the project tree packs
//               its files), and both archives appended with the record
//   RawDeflate  zlib deflate (level 9, window 15, memory level 8) of the same bytes, one stream
//               per file, from memory into a discarded buffer
//   Zip         zip -9 -r -q of the corpus folder
// The ratios are printed at the end (goals: at most 1.0 against zip, 1.10 against raw zlib).
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small), VANTRELL_BENCH_WORK
// (default /tmp/vtbench/build).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/cmp_TVtrlCompress.h"
#include "engine/DistributionBuild.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
namespace p = vantrell::platform;

namespace {

using vantrell::bench::Env;
using vantrell::bench::ReadHost;

struct Setup {
  std::string corpus, work, zip;
  std::vector<std::string> names;  // machine paths on D:
  std::vector<std::string> data;
  uint64_t bytes = 0;
};

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    s.corpus = vantrell::bench::CorpusFolder();
    s.work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/build");
    fs::remove_all(s.work);
    vantrell::bench::UseMachine(s.work + "/machine", s.corpus);

    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(s.corpus))
      if (e.is_regular_file()) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (const auto& f : all) {
      std::string rel = fs::relative(f, s.corpus).string();
      if (rel.find_first_of(":*?\"<>|\\") != std::string::npos || rel.size() + 3 > 100) continue;
      std::replace(rel.begin(), rel.end(), '/', '\\');
      s.names.push_back("D:\\" + rel);
      s.data.push_back(ReadHost(f));
      s.bytes += s.data.back().size();
    }
    // The kit: the loader, and a small program standing in for the installation program, so
    // that the corpus is what the build spends its time on (its bytes count in the references
    // too).
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    p::ForceDirectories("C:\\KIT");
    p::ForceDirectories("C:\\APP");
    p::CopyFile("Z:" + (bin / "VantrellLoadProgram").string(), "C:\\KIT\\VantrellLoadProgram.exe",
                false);
    p::CopyFile("Z:/bin/true", "C:\\APP\\install.exe", false);
    s.data.push_back(ReadHost("/bin/true"));
    s.bytes += s.data.back().size();
    s.zip = s.work + "/corpus.zip";
    return s;
  }();
  return s;
}

// The install component as the build sees it, with the corpus as its project.
class CorpusProject : public vantrell::TBuildTarget {
 public:
  bool UseLoadingProgram() const override { return true; }
  uint8_t DistributeType() const override { return 0; }
  std::vector<std::string> PresetupFiles() const override { return {}; }
  void FireBuildEvent(vantrell::TBuildEvent, const std::string&) override {}
  void CreateSetupArchive(const std::string& d, const std::string& e) override {
    vantrell::WriteSetupArchive(*this, d, e);
  }
  std::string ProductDirectory() override { return "C:\\KIT"; }
  void BuildMainArchive(const std::string& main, uint8_t, bool) override {
    vantrell::TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(main);
    engine.SetCompressionLevel(vantrell::TCompressionLevel::colMax);
    const Setup& s = TheSetup();
    for (size_t i = 0; i < s.names.size(); ++i) {
      engine.SetFilesToProcess({s.names[i]});
      engine.Compress(i > 0, static_cast<int32_t>(i % 2000));
    }
  }
};

void Build(benchmark::State& state) {
  Setup& s = TheSetup();
  int run = 0;
  for (auto _ : state) {
    const std::string out = "C:\\OUT" + std::to_string(run++);
    CorpusProject project;
    vantrell::BuildDistributables(project, "C:\\APP\\install.exe", out, true);
    state.PauseTiming();
    std::string host;
    p::ResolvePath(out, &host);
    fs::remove_all(host);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void RawDeflate(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeRawDeflate(state, s.data, s.bytes);
}

void Zip(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(s.zip);
    state.ResumeTiming();
    const std::string cmd = "cd \"" + s.corpus + "\" && zip -9 -r -q \"" + s.zip + "\" .";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

BENCHMARK(Build)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Zip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vantrell::bench::GoalRatioReporter reporter({{"Build", "Zip", 1.0}, {"Build", "RawDeflate", 1.10}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

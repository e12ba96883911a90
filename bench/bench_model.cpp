// The install project model against the archive engine, in one run, on the small benchmark corpus.
//
// The corpus (make_corpus.sh --small) is shown to the machine as drive D:, so stored names stay
// within the format's 100 characters; the files whose names Windows cannot hold are left out of
// both sides. Measured:
//   ModelCompress    Compress of a file container holding every corpus file as an install file
//                    (each file packs itself into the container's archive, as a build does)
//   EngineCompress   the archive engine's own Compress of the same files into a fresh archive
//   AddFolder/N      AddSourceFolder of a folder of N files (corpus files linked into subfolders
//                    of 50) into an empty container, for N = 200 and 2000: the model holds at most
//                    2000 install files (one per unique number), so 2000 is the largest tree
// Printed at the end: ModelCompress / EngineCompress (goal at most 1.05) and the time per file of
// AddFolder/2000 over that of AddFolder/200 (goal about 1: linear in the number of files), both on
// real time and on process CPU time (the machine may be shared with other work).
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small), VANTRELL_BENCH_WORK
// (default /tmp/vtbench/model).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "framework/Forms.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "model/routines_SourceFolder.h"
#include "platform/Files.h"
#include "platform/Machine.h"

namespace fs = std::filesystem;
namespace p = vantrell::platform;
using namespace vantrell;

namespace {

using vantrell::bench::Env;

constexpr int kFolderSizes[] = {200, 2000};

struct Setup {
  std::string corpus, work;
  std::vector<std::string> names;  // machine paths on D:
  uint64_t bytes = 0;
};

// Every component of the path below the corpus is a name Windows can hold.
bool Holdable(const fs::path& relative) {
  for (const auto& part : relative)
    if (!IsWindowsFileName(part.string())) return false;
  return true;
}

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    s.corpus = vantrell::bench::CorpusFolder();
    s.work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/model");
    fs::remove_all(s.work);
    fs::create_directories(s.work + "/machine");
    setenv("VANTRELL_MACHINE", (s.work + "/machine").c_str(), 1);
    unsetenv("TEMP");
    p::ResetPlatformState();
    p::Machine& m = p::CurrentMachine();
    p::MachineSettings settings = m.Settings();
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(s.corpus))
      if (e.is_regular_file()) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (const auto& f : all) {
      const fs::path rel = fs::relative(f, s.corpus);
      if (!Holdable(rel)) continue;
      std::string name = rel.string();
      std::replace(name.begin(), name.end(), '/', '\\');
      name = "D:\\" + name;
      if (name.size() > 100) continue;
      s.names.push_back(name);
      s.bytes += fs::file_size(f);
    }
    // The folders of AddFolder: corpus files linked (so their bytes are real) into subfolders.
    char drive = 'E';
    for (int n : kFolderSizes) {
      const std::string folder = s.work + "/folder" + std::to_string(n);
      for (int i = 0; i < n; ++i) {
        const std::string dir = folder + "/d" + std::to_string(i / 50);
        fs::create_directories(dir);
        const fs::path& source = all[static_cast<size_t>(i) % all.size()];
        fs::create_hard_link(source, dir + "/f" + std::to_string(i) + source.extension().string());
      }
      p::DriveSetting d;
      d.letter = drive;
      d.folder = d.hostFolder = folder;
      settings.drives[drive] = d;
      ++drive;
    }
    p::DriveSetting d;
    d.letter = 'D';
    d.folder = d.hostFolder = s.corpus;
    settings.drives['D'] = d;
    m.SetSettings(settings);
    p::CreateDirectory("C:\\BENCH");
    return s;
  }();
  return s;
}

void EngineCompress(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    TVtrlCompress c(nullptr);
    c.SetCompressedFile("C:\\BENCH\\engine.1");
    c.SetCompressionLevel(TCompressionLevel::colMax);
    c.SetFilesToProcess(s.names);
    c.Compress(false, 0);
    if (c.Abort()) state.SkipWithError("Compress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void ModelCompress(benchmark::State& state) {
  Setup& s = TheSetup();
  auto form = std::make_unique<TForm>(nullptr);
  auto* box = Create<TFileContainer>(form.get());
  box->SetName("Corpus");
  box->SetArchiveName("C:\\BENCH\\model.1");
  for (const std::string& name : s.names) {
    // The source folder below D: becomes the file's destination sub-path.
    const size_t slash = name.rfind('\\');
    TCustomInstallFile* file = TCustomInstallFile::CreateInContainer(form.get(), box, name);
    file->SetDirectory(slash > 2 ? name.substr(2, slash - 2) : "");
  }
  SharedArchiveEngine().SetCompressionLevel(TCompressionLevel::colMax);
  for (auto _ : state) {
    try {
      box->Compress(TCompressOptions{coForceNetFilesLocal});
    } catch (const Exception& e) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void AddFolder(benchmark::State& state) {
  TheSetup();
  const int n = static_cast<int>(state.range(0));
  const char drive = n == kFolderSizes[0] ? 'E' : 'F';
  for (auto _ : state) {
    auto form = std::make_unique<TForm>(nullptr);
    auto* box = Create<TFileContainer>(form.get());
    box->SetName("Folder");
    std::vector<TCustomInstallFile*> added;
    try {
      added = AddSourceFolder(box, std::string(1, drive) + ":\\");
    } catch (const Exception& e) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
    if (static_cast<int>(added.size()) != n) state.SkipWithError("wrong number of files");
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(EngineCompress)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ModelCompress)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(AddFolder)
    ->Arg(kFolderSizes[0])
    ->Arg(kFolderSizes[1])
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Keeps real and CPU times per benchmark (the median with repetitions) and prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const std::string name = r.run_name.str();
      const std::string base = name.substr(0, name.find("_median"));
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.run_type == Run::RT_Aggregate || !times_.count(base) || !medians_.count(base)) {
        times_[base] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        if (r.run_type == Run::RT_Aggregate) medians_[base] = true;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Print("ModelCompress / EngineCompress", Of("ModelCompress"), Of("EngineCompress"), 1, 1.05);
    Print("AddFolder per file, 2000 / 200 files", Of("AddFolder/2000"), Of("AddFolder/200"), 10,
          1.0);
  }

 private:
  std::pair<double, double> Of(const std::string& name) const {
    for (const auto& [key, value] : times_)
      if (key.rfind(name, 0) == 0 && (key.size() == name.size() || key[name.size()] == '/' ||
                                      key[name.size()] == '_'))
        return value;
    return {0, 0};
  }
  static void Print(const char* what, std::pair<double, double> a, std::pair<double, double> b,
                    double scale, double goal) {
    if (a.first <= 0 || b.first <= 0) return;
    std::printf("ratio %s = %.3f real, %.3f cpu (goal at most %.2f)\n", what,
                a.first / b.first / scale, a.second / b.second / scale, goal);
  }
  std::map<std::string, std::pair<double, double>> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

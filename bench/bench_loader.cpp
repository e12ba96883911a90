// The loader's extraction against unzip, in one run, on the small benchmark corpus.
//
// The corpus (make_corpus.sh --small) is packed once, at zlib level 9, into presetup archives of
// at most 50 members (the loader's limit), each member name unique within its archive since
// the loader drops directory parts; the same files are zipped once with zip -9. Measured:
//   LoaderExtract  every archive opened, its table read and every member inflated into a fresh
//                  folder on the machine, through the loader's own reader (64 KiB reads, 4 KiB
//                  writes), as the loader program does it;
//   LoaderThreads  the same with the members of each archive inflated on one thread per
//                  processor, as the loader program does it;
//   Unzip          unzip -q of the zip into a fresh host folder;
//   RawInflate     zlib inflate of the same member streams from memory with the same 4 KiB writes,
//                  one thread.
// The ratios are printed at the end: LoaderExtract / Unzip at most 1.0, LoaderThreads / RawInflate
// at most 0.70 (on two pinned processors).
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small, made when missing),
// VANTRELL_BENCH_WORK (default /tmp/vtbench/loader).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../tests/loader/PresetupTestArchive.h"
#include "loader/PresetupExtraction.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "platform/Processors.h"

namespace fs = std::filesystem;
namespace p = vantrell::platform;

namespace {

using vantrell::bench::Env;

struct Setup {
  std::string corpus, work, zip;
  std::vector<std::string> archives;  // machine paths
  std::vector<std::string> streams;   // every member's zlib stream, for the raw reference
  uint64_t bytes = 0;
  size_t files = 0;
};

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    s.corpus = vantrell::bench::CorpusFolder();
    s.work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/loader");
    fs::remove_all(s.work);
    fs::create_directories(s.work + "/machine");
    setenv("VANTRELL_MACHINE", (s.work + "/machine").c_str(), 1);
    unsetenv("TEMP");
    p::CurrentMachine();

    // Archives of at most 50 members with names unique inside each.
    std::vector<std::vector<std::string>> chunks;
    std::vector<std::set<std::string>> names;
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(s.corpus)) {
      if (e.is_regular_file() && e.file_size() < (1u << 31)) all.push_back(e.path());
    }
    std::sort(all.begin(), all.end());
    for (const auto& f : all) {
      std::string lower = f.filename().string();
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t i = 0;
      while (i < chunks.size() && (chunks[i].size() >= 50 || names[i].count(lower))) ++i;
      if (i == chunks.size()) {
        chunks.emplace_back();
        names.emplace_back();
      }
      chunks[i].push_back(f.string());
      names[i].insert(lower);
      s.bytes += fs::file_size(f);
      ++s.files;
    }
    // Packed here with zlib level 9 in the archive layout: the engine's writer keeps the stored
    // name to 100 characters and opens the source by it, which deep corpus paths exceed.
    p::CreateDirectory("C:\\ARCHIVES");
    for (size_t i = 0; i < chunks.size(); ++i) {
      std::vector<vantrell::testing_loader::TestMember> members;
      for (const auto& f : chunks[i]) {
        std::ifstream in(f, std::ios::binary);
        members.emplace_back(fs::path(f).filename().string(),
                             std::string(std::istreambuf_iterator<char>(in), {}));
      }
      const std::string a = "C:\\ARCHIVES\\setup" + std::to_string(i) + ".1";
      std::string host;
      p::ResolvePath(a, &host);
      for (const auto& m : members) s.streams.push_back(vantrell::testing_loader::Deflate(m.data));
      std::ofstream(host, std::ios::binary) << vantrell::testing_loader::BuildArchive(members);
      s.archives.push_back(a);
    }
    s.zip = s.work + "/corpus.zip";
    const std::string zip = "cd \"" + s.corpus + "\" && zip -9 -q -r \"" + s.zip + "\" .";
    if (std::system(zip.c_str()) != 0) std::fprintf(stderr, "zip failed\n");
    return s;
  }();
  return s;
}

void LoaderExtractOn(benchmark::State& state, unsigned threads) {
  Setup& s = TheSetup();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = "C:\\OUT" + std::to_string(run++);
    p::CreateDirectory(out);
    state.ResumeTiming();
    for (size_t i = 0; i < s.archives.size(); ++i) {
      const std::string folder = out + "\\" + std::to_string(i);
      p::CreateDirectory(folder);
      vantrell::PresetupArchive a;
      a.path = s.archives[i];
      a.file.Reset(p::CreateFile(a.path, p::GENERIC_READ, p::FILE_SHARE_READ | p::FILE_SHARE_WRITE,
                                 p::OPEN_EXISTING));
      const auto headers = vantrell::ReadPresetupHeaders(a);
      vantrell::LoaderProgress progress;
      vantrell::ExtractPresetupFiles(a, folder, headers, progress, threads);
    }
    state.PauseTiming();
    std::string host;
    p::ResolvePath(out, &host);
    fs::remove_all(host);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["files"] = static_cast<double>(s.files);
  // The loader's own size, tracked here since every setup.exe carries it: the program beside
  // this benchmark in the build's bin folder.
  std::error_code ec;
  const auto loader = fs::read_symlink("/proc/self/exe", ec).parent_path() / "VantrellLoadProgram";
  if (fs::exists(loader, ec))
    state.counters["loader_bytes"] = static_cast<double>(fs::file_size(loader));
}

void LoaderExtract(benchmark::State& state) { LoaderExtractOn(state, 1); }
void LoaderThreads(benchmark::State& state) {
  LoaderExtractOn(state, static_cast<unsigned>(p::ProcessorCount()));
}

void RawInflate(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeRawInflate(state, s.streams, s.work + "/raw-out", s.bytes);
}

void Unzip(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeUnzip(state, s.zip, s.work + "/unzip-out", s.bytes);
}

BENCHMARK(LoaderExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LoaderThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vantrell::bench::GoalRatioReporter reporter(
      {{"LoaderExtract", "Unzip", 1.0}, {"LoaderThreads", "RawInflate", 0.70}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The archive engine against raw zlib and zip/unzip, in one run, on the small benchmark corpus.
//
// The corpus (make_corpus.sh --small) is shown to the machine as drive D:, so stored names stay
// within the format's 100 characters. Measured:
//   EngineCompress  one Compress at colMax of every corpus file into a fresh archive, on one
//                   thread
//   EngineCompress2 the same Compress deflating on two threads (run it pinned to two CPUs:
//                   taskset -c 2,3)
//   RawDeflate      zlib deflate (level 9, window 15, memory level 8) of the same bytes, one
//                   stream per file, from memory into a discarded 64 KiB buffer
//   Zip             zip -9 -q of the same files (the names fed to zip -@, as zip -r would find
//                   them, less the names Windows cannot hold)
//   EngineExtract   one Extract of every member into a fresh folder of the machine
//   RawInflate      zlib inflate of the same member streams from memory, each written in 4 KiB
//                   writes to its own host file (the reference the engine's output habit matches)
//   Unzip           unzip -q -o of the zip into a fresh host folder
// The ratios are printed at the end. Then the peak resident memory of compressing and extracting
// one member of 1 MB and one of 1 GB (zeros, from a sparse file) is measured in two child
// processes (run with --peak BYTES); the two should be within 1 MiB of each other.
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small), VANTRELL_BENCH_WORK
// (default /tmp/vtbench/archive). --skip-peak leaves out the memory measurement.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
namespace p = vantrell::platform;
using vantrell::TCompressionLevel;
using vantrell::TVtrlCompress;

namespace {

using vantrell::bench::Env;
using vantrell::bench::ReadHost;

using vantrell::bench::UseMachine;

struct Setup {
  std::string corpus, work, zip, list, archive = "C:\\BENCH\\corpus.1";
  std::vector<std::string> names;  // machine paths on D:
  std::vector<std::string> data;   // the files' bytes, for the raw references
  std::vector<std::string> streams;  // the members' zlib streams as the engine stored them
  uint64_t bytes = 0;
};

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    s.corpus = vantrell::bench::CorpusFolder();
    s.work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/archive");
    UseMachine(s.work + "/machine", s.corpus);
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(s.corpus))
      if (e.is_regular_file()) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (const auto& f : all) {
      std::string rel = fs::relative(f, s.corpus).string();
      // Names Windows cannot hold (man pages like Dpkg::Control.3perl) are left out of every
      // side of the comparison.
      if (rel.find_first_of(":*?\"<>|\\") != std::string::npos) continue;
      std::replace(rel.begin(), rel.end(), '/', '\\');
      s.names.push_back("D:\\" + rel);
      s.data.push_back(ReadHost(f));
      s.bytes += s.data.back().size();
    }
    p::CreateDirectory("C:\\BENCH");
    TVtrlCompress c(nullptr);
    c.SetCompressedFile(s.archive);
    c.SetFilesToProcess(s.names);
    c.Compress(false, 0);
    if (c.Abort()) std::exit(3);
    std::string host;
    p::ResolvePath(s.archive, &host);
    const std::string a = ReadHost(host);
    TVtrlCompress r(nullptr);
    r.SetCompressedFile(s.archive);
    for (int32_t i = 0; i < r.Count(); ++i) {
      const auto& h = r.Headers().GetFileHeaders(i);
      s.streams.push_back(a.substr(static_cast<size_t>(h.DataOffset), static_cast<size_t>(h.CompressedSize)));
    }
    s.zip = s.work + "/corpus.zip";
    // zip and unzip get exactly the files the engine packs.
    s.list = s.work + "/files.lst";
    std::ofstream list(s.list);
    for (const auto& n : s.names) {
      std::string rel = n.substr(3);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      list << rel << "\n";
    }
    return s;
  }();
  return s;
}

void CompressOnThreads(benchmark::State& state, int32_t threads) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    TVtrlCompress c(nullptr);
    c.SetThreads(threads);
    c.SetCompressedFile("C:\\BENCH\\again.1");
    c.SetCompressionLevel(TCompressionLevel::colMax);
    c.SetFilesToProcess(s.names);
    c.Compress(false, 0);
    if (c.Abort()) state.SkipWithError("Compress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void EngineCompress(benchmark::State& state) { CompressOnThreads(state, 1); }
void EngineCompress2(benchmark::State& state) { CompressOnThreads(state, 2); }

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
    const std::string cmd = "cd \"" + s.corpus + "\" && zip -9 -q \"" + s.zip + "\" -@ < \"" + s.list + "\"";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void EngineExtract(benchmark::State& state) {
  Setup& s = TheSetup();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = "C:\\OUT" + std::to_string(run++);
    state.ResumeTiming();
    TVtrlCompress c(nullptr);
    c.SetCompressedFile(s.archive);
    c.SetExtractDirectory(out);
    c.SetFilesToProcess(s.names);
    c.Extract();
    state.PauseTiming();
    std::string host;
    p::ResolvePath(out, &host);
    fs::remove_all(host);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void RawInflate(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeRawInflate(state, s.streams, s.work + "/raw-out", s.bytes);
}

void Unzip(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!fs::exists(s.zip)) {
    const std::string cmd = "cd \"" + s.corpus + "\" && zip -9 -q \"" + s.zip + "\" -@ < \"" + s.list + "\"";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  }
  vantrell::bench::TimeUnzip(state, s.zip, s.work + "/unzip-out", s.bytes);
}

BENCHMARK(EngineCompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(EngineCompress2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Zip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(EngineExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);


// Child mode: compress and extract one member of `bytes` zeros; print the peak RSS in KiB.
int PeakMode(int64_t bytes) {
  const std::string work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/archive") + "/peak-" + std::to_string(bytes);
  UseMachine(work, "");
  p::CreateDirectory("C:\\SRC");
  std::string host;
  p::ResolvePath("C:\\SRC", &host);
  { std::ofstream(host + "/zeros.bin"); }
  fs::resize_file(host + "/zeros.bin", static_cast<uintmax_t>(bytes));
  TVtrlCompress c(nullptr);
  c.SetCompressedFile("C:\\A\\zeros.1");
  c.SetCompressionLevel(TCompressionLevel::colMax);
  c.SetFilesToProcess({"C:\\SRC\\zeros.bin"});
  c.Compress(false, 0);
  fs::remove(host + "/zeros.bin");
  c.SetExtractDirectory("C:\\OUT");
  c.SetFilesToProcess({"C:\\SRC\\zeros.bin"});
  c.Extract();
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  fs::remove_all(work);
  return c.Abort() ? 1 : 0;
}

long ChildPeak(const char* self, int64_t bytes) {
  const std::string cmd = std::string("\"") + self + "\" --peak " + std::to_string(bytes);
  std::FILE* f = popen(cmd.c_str(), "r");
  if (!f) return -1;
  long kib = -1;
  if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
  pclose(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  bool peak = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--peak") == 0 && i + 1 < argc) return PeakMode(std::atoll(argv[i + 1]));
    if (std::strcmp(argv[i], "--skip-peak") == 0) {
      peak = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  vantrell::bench::GoalRatioReporter reporter({{"EngineCompress", "RawDeflate", 1.10},
                                                {"EngineCompress", "Zip", 1.0},
                                                {"EngineCompress2", "RawDeflate", 0.60},
                                                {"EngineExtract", "RawInflate", 1.10},
                                                {"EngineExtract", "Unzip", 1.0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (peak) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const long small = ChildPeak(self.c_str(), int64_t{1} << 20);
    const long large = ChildPeak(self.c_str(), int64_t{1} << 30);
    std::printf("peak RSS: 1 MiB member %ld KiB, 1 GiB member %ld KiB, difference %ld KiB (goal "
                "at most 1024)\n",
                small, large, large - small);
  }
  return 0;
}

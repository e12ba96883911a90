// Installing the benchmark corpus from a built distribution against unzip and raw zlib, in one run.
//
// The corpus (make_corpus.sh, --small by default) is turned into a project the way a person does
// it: its files whose names an archive can store (no character Windows forbids, at most 100
// characters as D:\...) are linked into a folder the machine shows as drive D:, and
// vantrell-project makes the project (new, add-folder D:\) and builds the self-extracting
// distribution. Measured:
//   InstallRun  the built setup.exe run unattended into C:\DEST on a scratch machine: the loader
//               unpacks the installation program into the temporary folder and starts it, which
//               installs every file, writes the uninstall entries and cleans up; the machine's
//               registry is put back as it was before each run, so every run is a first one;
//   Unzip       unzip -q -o of a zip -9 of the same files into a fresh host folder;
//   RawInflate  zlib inflate of the distribution's member streams (the installation program's
//               and every file's) from memory, each written in 4 KiB writes to its own file;
// and the archive tool on an archive of the same files (vantrell-archive add of D:\):
//   ToolExtract         vantrell-archive extract into a fresh folder, on one thread per processor
//   ToolExtractOne      the same with --threads 1 (the engine's one member after the other)
//   RawInflateArchive   raw inflate with the same writes of that archive's streams, one thread.
// The ratios are printed at the end (goals: at most 1.0 against unzip, 1.15 against raw inflate;
// the tool on its threads at most 0.70 of the one-thread raw inflate; run on two pinned CPUs),
// and the peak resident memory of the run (the loader and the installation program it waits for).
// Then, unless --skip-peak is given, two projects of one file each (1 MiB and 256 MiB of zeros)
// are built and installed once: their peak memory should be within 1 MiB of each other.
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small), VANTRELL_BENCH_WORK
// (default /tmp/vtbench/install).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

extern char** environ;

namespace fs = std::filesystem;
namespace p = vantrell::platform;
using vantrell::TVtrlCompress;

namespace {

using vantrell::bench::Env;

using vantrell::bench::ReadHost;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

void Must(const std::string& command) {
  if (std::system((command + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(3);
  }
}

// Runs `argv` with `env` added to this process's environment, output thrown away, and waits for it
// and for everything it started: the loader returns once the installation program it launched
// waits for input, and the installation program starts its clean-up on its way out; the process
// that starts them is their subreaper, so they come back to it. Answers the exit code of `argv`
// and the peak resident memory (KiB) of the largest of them.
int SpawnAndReap(const std::vector<std::string>& argv, const std::vector<std::string>& env, long* maxRssKiB) {
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.emplace_back(*e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int code = -1;
  long peak = 0;
  for (;;) {
    int status = 0;
    struct rusage ru {};
    const pid_t done = wait4(-1, &status, 0, &ru);
    if (done < 0) break;  // no child left
    peak = std::max(peak, ru.ru_maxrss);
    if (done == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (maxRssKiB) *maxRssKiB = peak;
  return code;
}

// The runs are started by a small process forked before this one holds the corpus in memory: a
// child started straight from here would count this process's memory as its own until it runs
// its program (the kernel takes the peak of the memory it leaves behind), and the runs' peak
// would be this benchmark's. Requests go down a pipe as NUL-separated words (argv, "--",
// environment, then an empty word); the answer is the exit code and the peak.
class Launcher {
 public:
  void Start() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::exit(3);
    if (fork() == 0) {
      close(down[1]);
      close(up[0]);
      prctl(PR_SET_CHILD_SUBREAPER, 1);
      Serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, long* maxRssKiB) {
    std::string request;
    for (const auto& a : argv) request += a + '\0';
    request += std::string("--") + '\0';
    for (const auto& e : env) request += e + '\0';
    request += '\0';
    if (write(to_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return -1;
    long answer[2] = {-1, 0};
    if (read(from_, answer, sizeof answer) != sizeof answer) return -1;
    if (maxRssKiB) *maxRssKiB = answer[1];
    return static_cast<int>(answer[0]);
  }

 private:
  static void Serve(int in, int out) {
    std::vector<std::string> words;
    std::string word;
    char c;
    while (read(in, &c, 1) == 1) {
      if (c != '\0') {
        word += c;
        continue;
      }
      if (!word.empty()) {
        words.push_back(word);
        word.clear();
        continue;
      }
      const auto split = std::find(words.begin(), words.end(), "--");
      const std::vector<std::string> argv(words.begin(), split);
      const std::vector<std::string> env(split == words.end() ? split : split + 1, words.end());
      long answer[2] = {-1, 0};
      answer[0] = SpawnAndReap(argv, env, &answer[1]);
      if (write(out, answer, sizeof answer) != sizeof answer) return;
      words.clear();
    }
  }
  int to_ = -1, from_ = -1;
};

Launcher& TheLauncher() {
  static Launcher launcher;
  return launcher;
}

// A scratch machine in `dir` with the toolkit on it and drive D: showing `source`.
void MakeMachine(const std::string& dir, const std::string& source) {
  vantrell::bench::UseMachine(dir, source);
  Must(Quote((BinDir() / "vantrell-machine").string()) + " devkit");
}

// A distribution built from every file below D:\, as a person builds it with the project tool.
// Answers the host path of its setup.exe.
std::string BuildDistribution(const std::string& program) {
  const std::string tool = Quote((BinDir() / "vantrell-project").string());
  Must(tool + " new 'C:\\P\\bench.vtp' --product Bench");
  Must(tool + " add-folder 'C:\\P\\bench.vtp' 'D:\\'");
  Must(tool + " build 'C:\\P\\bench.vtp' --out 'C:\\OUT' --program " + Quote(program));
  std::string exe;
  p::ResolvePath("C:\\OUT\\setup.exe", &exe);
  fs::permissions(exe, fs::perms::owner_exec, fs::perm_options::add);
  return exe;
}

// The member streams of an archive on the machine, as the engine stored them.
void AddStreams(const std::string& archive, std::vector<std::string>* streams, uint64_t* bytes) {
  std::string host;
  p::ResolvePath(archive, &host);
  const std::string a = ReadHost(host);
  TVtrlCompress r(nullptr);
  r.SetCompressedFile(archive);
  for (int32_t i = 0; i < r.Count(); ++i) {
    const auto& h = r.Headers().GetFileHeaders(i);
    streams->push_back(a.substr(static_cast<size_t>(h.DataOffset), static_cast<size_t>(h.CompressedSize)));
    *bytes += static_cast<uint64_t>(h.FileSize);
  }
}

// The registry as it was before the first run, put back before every run.
struct RegistrySnapshot {
  std::string dir;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  void Take(const std::string& machine) {
    dir = machine;
    for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"})
      if (fs::exists(dir + "/" + name)) files.emplace_back(name, ReadHost(dir + "/" + name));
  }
  void Restore() const {
    for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) fs::remove(dir + "/" + name);
    for (const auto& [name, bytes] : files) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
};

size_t CountFiles(const std::string& dir) {
  std::error_code ec;
  size_t n = 0;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

struct Setup {
  std::string corpus, work, machine, farm, zip, setupExe, dest;
  std::string program;  // the generic installation program the projects are built with
  std::vector<std::string> streams;
  std::vector<std::string> toolStreams;  // of the tool's archive C:\A\corpus.1
  uint64_t toolBytes = 0;
  uint64_t bytes = 0;       // the corpus files' bytes
  uint64_t rawBytes = 0;    // the distribution's members' bytes, installation program included
  size_t files = 0;
  RegistrySnapshot registry;
};

// A project holds at most 2000 install files (their file numbers are 0 to 1999).
constexpr size_t kMaxInstallFiles = 2000;

// Links (or copies) the storable files of `corpus` into `farm`; answers their relative names.
// A corpus with more storable files than a project can hold gives every n-th of them in name
// order (n as small as fits), and every file over 20 MiB.
std::vector<std::string> MakeFarm(const std::string& corpus, const std::string& farm, uint64_t* bytes) {
  std::vector<std::string> storable;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), corpus).string();
    if (rel.find_first_of(":*?\"<>|\\") != std::string::npos || rel.size() + 3 > 100) continue;
    storable.push_back(rel);
  }
  std::sort(storable.begin(), storable.end());
  const size_t stride = std::max<size_t>(1, (storable.size() + kMaxInstallFiles - 4) / (kMaxInstallFiles - 3));
  std::vector<std::string> names;
  for (size_t i = 0; i < storable.size(); ++i)
    if (i % stride == 0 || fs::file_size(corpus + "/" + storable[i]) > (20u << 20))
      names.push_back(storable[i]);
  for (const auto& rel : names) {
    fs::create_directories(fs::path(farm + "/" + rel).parent_path());
    std::error_code ec;
    fs::create_hard_link(corpus + "/" + rel, farm + "/" + rel, ec);
    if (ec) fs::copy_file(corpus + "/" + rel, farm + "/" + rel);
    *bytes += fs::file_size(farm + "/" + rel);
  }
  return names;
}

// Verifies once that a run installs exactly the corpus: every file, byte for byte.
void CheckInstalled(const Setup& s, const std::vector<std::string>& names) {
  for (const auto& rel : names) {
    if (ReadHost(s.dest + "/" + rel) != ReadHost(s.farm + "/" + rel)) {
      std::fprintf(stderr, "the installation differs from the corpus at %s\n", rel.c_str());
      std::exit(4);
    }
  }
}

int RunInstall(const Setup& s, long* maxRss) {
  // The launcher was forked before the machine was chosen: it is named here.
  return TheLauncher().Run({s.setupExe},
                           {"VANTRELL_MACHINE=" + Env("VANTRELL_MACHINE", ""),
                            "VANTRELL_INSTALL_DIR=C:\\DEST", "VANTRELL_ANSWER=ok"},
                           maxRss);
}

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    s.corpus = vantrell::bench::CorpusFolder();
    s.work = fs::absolute(Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/install")).string();
    fs::remove_all(s.work);
    s.farm = s.work + "/source";
    const std::vector<std::string> names = MakeFarm(s.corpus, s.farm, &s.bytes);
    s.files = names.size();
    // Built from a copy of the generic program without its debugging information, as a release
    // would ship it.
    s.program = s.work + "/vantrell-install";
    if (std::system(("objcopy --strip-debug " + Quote((BinDir() / "vantrell-install").string()) + " " +
                     Quote(s.program))
                        .c_str()) != 0)
      s.program = (BinDir() / "vantrell-install").string();
    s.machine = s.work + "/machine";
    MakeMachine(s.machine, s.farm);
    s.setupExe = BuildDistribution(s.program);
    AddStreams("C:\\OUT\\setup.1", &s.streams, &s.rawBytes);
    AddStreams("C:\\OUT\\files.1", &s.streams, &s.rawBytes);
    p::ResolvePath("C:\\DEST", &s.dest);
    s.registry.Take(s.machine);

    long rss = 0;
    const int code = RunInstall(s, &rss);
    if (code != 0 || CountFiles(s.dest) != s.files) {
      std::fprintf(stderr, "the installation run failed (exit code %d, %zu of %zu files)\n", code,
                   CountFiles(s.dest), s.files);
      std::exit(4);
    }
    CheckInstalled(s, names);
    Must(Quote((BinDir() / "vantrell-archive").string()) + " add 'C:\\A\\corpus.1' 'D:\\'");
    AddStreams("C:\\A\\corpus.1", &s.toolStreams, &s.toolBytes);

    s.zip = s.work + "/corpus.zip";
    const std::string list = s.work + "/files.lst";
    {
      std::ofstream out(list);
      for (const auto& n : names) out << n << "\n";
    }
    Must("cd " + Quote(s.farm) + " && zip -9 -q " + Quote(s.zip) + " -@ < " + Quote(list));
    return s;
  }();
  return s;
}

void InstallRun(benchmark::State& state) {
  Setup& s = TheSetup();
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(s.dest);
    s.registry.Restore();
    state.ResumeTiming();
    long rss = 0;
    if (RunInstall(s, &rss) != 0) state.SkipWithError("the installation run failed");
    peak = std::max(peak, rss);
  }
  if (CountFiles(s.dest) != s.files) state.SkipWithError("files missing after the run");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["files"] = static_cast<double>(s.files);
  state.counters["maxrss_KiB"] = static_cast<double>(peak);
}

void Unzip(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeUnzip(state, s.zip, s.work + "/unzip-out", s.bytes);
}

void RawInflate(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeRawInflate(state, s.streams, s.work + "/raw-out", s.rawBytes);
}

void ToolExtractWith(benchmark::State& state, const std::string& threads) {
  Setup& s = TheSetup();
  std::string out;
  p::ResolvePath("C:\\TOOLOUT", &out);
  const std::string command = Quote((BinDir() / "vantrell-archive").string()) +
                              " extract 'C:\\A\\corpus.1' 'C:\\TOOLOUT' " + threads + " >/dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("vantrell-archive extract failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.toolBytes));
}

void ToolExtract(benchmark::State& state) { ToolExtractWith(state, ""); }
void ToolExtractOne(benchmark::State& state) { ToolExtractWith(state, "--threads 1"); }

void RawInflateArchive(benchmark::State& state) {
  Setup& s = TheSetup();
  vantrell::bench::TimeRawInflate(state, s.toolStreams, s.work + "/raw-tool-out", s.toolBytes);
}

BENCHMARK(InstallRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ToolExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ToolExtractOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawInflateArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The peak memory of installing a project of one file of `bytes` zeros (KiB), -1 on failure.
long PeakOfOneFile(const std::string& work, const std::string& program, int64_t bytes) {
  const std::string dir = work + "/peak-" + std::to_string(bytes);
  const std::string source = dir + "/source";
  fs::create_directories(source);
  { std::ofstream(source + "/zeros.bin"); }
  fs::resize_file(source + "/zeros.bin", static_cast<uintmax_t>(bytes));
  MakeMachine(dir + "/machine", source);
  Setup s;
  s.setupExe = BuildDistribution(program);
  long rss = -1;
  const int code = RunInstall(s, &rss);
  fs::remove_all(dir);
  return code == 0 ? rss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  TheLauncher().Start();
  bool peak = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-peak") == 0) {
      peak = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  vantrell::bench::GoalRatioReporter reporter(
      {{"InstallRun", "Unzip", 1.0},
       {"InstallRun", "RawInflate", 1.15},
       {"ToolExtract", "RawInflateArchive", 0.70},
       {"ToolExtractOne", "RawInflateArchive", 1.10}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (peak) {
    const Setup& s = TheSetup();
    const long small = PeakOfOneFile(s.work, s.program, int64_t{1} << 20);
    const long large = PeakOfOneFile(s.work, s.program, int64_t{256} << 20);
    std::printf("peak RSS of an installation: 1 MiB file %ld KiB, 256 MiB file %ld KiB, difference "
                "%ld KiB (goal at most 1024)\n",
                small, large, large - small);
  }
  return 0;
}

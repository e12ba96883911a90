// The project tool and the component framework under it, in one run: is making a project of many
// files linear in their number?
//
// Measured:
//   ProjectAddCheck500, ProjectAddCheck2000
//       vantrell-project new, add-folder and check, three runs of the tool, on a folder of 500 and
//       of 2000 files (corpus files linked into subfolders of 50). 2000 is the most a project
//       holds: every install file takes one of 2000 numbers.
//   ComponentInsert500, ComponentInsert5000
//       N named components created into one owner, as a form reader or the add-a-folder routine
//       makes them (the owner's insertion notice and the name check for each); their
//       destruction is not timed.
// Printed at the end: the time per file (per component) of the larger over the smaller (goal
// about 1: linear), and the tool's time on 2000 files against one second.
//
// Environment: VANTRELL_BENCH_CORPUS (default /tmp/vtbench/corpus-small), VANTRELL_BENCH_WORK
// (default /tmp/vtbench/project).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "framework/Component.h"

namespace fs = std::filesystem;
using namespace vantrell;

namespace {

using vantrell::bench::Env;

struct Setup {
  std::string work, tool;
};

const Setup& TheSetup() {
  static const Setup s = [] {
    Setup s;
    const std::string corpus = vantrell::bench::CorpusFolder();
    s.work = Env("VANTRELL_BENCH_WORK", "/tmp/vtbench/project");
    fs::remove_all(s.work);
    fs::create_directories(s.work + "/machine");
    setenv("VANTRELL_MACHINE", (s.work + "/machine").c_str(), 1);
    unsetenv("TEMP");
    s.tool = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrell-project").string();
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
      if (e.is_regular_file()) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (int n : {500, 2000}) {
      const std::string folder = s.work + "/folder" + std::to_string(n);
      for (int i = 0; i < n; ++i) {
        const std::string dir = folder + "/d" + std::to_string(i / 50);
        fs::create_directories(dir);
        fs::create_hard_link(all[static_cast<size_t>(i) % all.size()],
                             dir + "/f" + std::to_string(i) + ".dat");
      }
    }
    return s;
  }();
  return s;
}

bool Tool(const Setup& s, const std::string& args) {
  const std::string cmd = "'" + s.tool + "' " + args + " > /dev/null";
  return std::system(cmd.c_str()) == 0;
}

void ProjectAddCheck(benchmark::State& state, int n) {
  const Setup& s = TheSetup();
  const std::string project = "'" + s.work + "/p" + std::to_string(n) + ".vtp'";
  const std::string folder = "'" + s.work + "/folder" + std::to_string(n) + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(s.work + "/p" + std::to_string(n) + ".vtp");
    state.ResumeTiming();
    if (!Tool(s, "new " + project + " --product Bench") ||
        !Tool(s, "add-folder " + project + " " + folder) || !Tool(s, "check " + project))
      state.SkipWithError("vantrell-project failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ComponentInsert(benchmark::State& state, int n) {
  for (auto _ : state) {
    auto* owner = new TComponent(nullptr);
    for (int i = 0; i < n; ++i) (new TComponent(owner))->SetName("C" + std::to_string(i));
    state.PauseTiming();
    owner->Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int n : {500, 2000})
    benchmark::RegisterBenchmark(("ProjectAddCheck" + std::to_string(n)).c_str(), ProjectAddCheck,
                                 n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
  for (int n : {500, 5000})
    benchmark::RegisterBenchmark(("ComponentInsert" + std::to_string(n)).c_str(), ComponentInsert,
                                 n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("OneSecond", [](benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0);
  })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  vantrell::bench::GoalRatioReporter reporter(
      {{"ProjectAddCheck2000", "ProjectAddCheck500", 1.10, 4},
       {"ComponentInsert5000", "ComponentInsert500", 1.10, 10},
       {"ProjectAddCheck2000", "OneSecond", 1.0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

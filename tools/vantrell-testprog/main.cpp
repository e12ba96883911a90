// vantrell-testprog: a small program of ours for tests of starting programs.
//
// It appends what it was started with to a record file, reports idle through the launch
// handshake, and waits or ends on cue, so a test can see exactly what a started program sees and
// when its starter went on. Its options come from the environment, because its command line is the
// thing under test; run it with --help alone for the list.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "system/routines_FileSystem.h"

namespace {

using namespace vantrell::platform;

const char kHelp[] =
    "Usage: vantrell-testprog [ARGUMENTS...]\n"
    "A program of ours for tests: records how it was started, reports idle, ends on cue.\n"
    "The arguments are recorded, not interpreted; the options are environment variables:\n"
    "  VANTRELL_TESTPROG_LOG=FILE         append the record to FILE (Windows path or host path).\n"
    "                                     One line each: \"start pid=N\", \"argc=N\", \"arg[i]=...\",\n"
    "                                     \"cmdline=...\", \"cwd=...\", \"show=N\", \"flags=N\",\n"
    "                                     \"idle\", \"end code=N\"\n"
    "  VANTRELL_TESTPROG_IDLE_AFTER=FILE  wait until FILE exists (at most 20 seconds) before\n"
    "                                     reporting idle\n"
    "  VANTRELL_TESTPROG_NO_IDLE=1        never report idle (as a program whose interface is the\n"
    "                                     terminal: the starter's idle wait ends when it ends)\n"
    "  VANTRELL_TESTPROG_START_HIDDEN=FILE  after reporting idle, start FILE hidden (smHide)\n"
    "                                     through the program launcher, as the install component\n"
    "                                     starts its clean-up batch; records \"started FILE\"\n"
    "  VANTRELL_TESTPROG_WAIT_FOR=FILE    then wait until FILE exists (at most 20 seconds)\n"
    "                                     before ending\n"
    "  VANTRELL_TESTPROG_EXIT=N           end with exit code N (default 0)\n"
    "The program holds its own executable in use while it runs, as every program of ours does.\n";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Record {
 public:
  explicit Record(std::string path) : path_(std::move(path)) {}
  void Line(const std::string& text) {
    if (path_.empty()) return;
    UniqueHandle file(CreateFile(path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS));
    if (!file) {
      std::fprintf(stderr, "vantrell-testprog: cannot open %s (error %u)\n", path_.c_str(),
                   GetLastError());
      return;
    }
    SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written);
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  try {
    CurrentMachine();  // holds our executable in use from here on
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrell-testprog: %s\n", e.what());
    return 3;
  }
  Record record(Env("VANTRELL_TESTPROG_LOG"));
  record.Line("start pid=" + std::to_string(ProcessHost().getpid()));
  record.Line("argc=" + std::to_string(argc));
  for (int i = 0; i < argc; ++i) record.Line("arg[" + std::to_string(i) + "]=" + argv[i]);
  record.Line("cmdline=" + GetCommandLine());
  record.Line("cwd=" + GetCurrentDirectory());
  STARTUPINFO startup;
  GetStartupInfo(&startup);
  record.Line("show=" + std::to_string(startup.wShowWindow));
  record.Line("flags=" + std::to_string(startup.dwFlags));

  std::string idleCue = Env("VANTRELL_TESTPROG_IDLE_AFTER");
  if (!idleCue.empty()) {
    for (int waited = 0; waited < 20000 && GetFileAttributes(idleCue) == INVALID_FILE_ATTRIBUTES;
         waited += 10)
      ProcessHost().sleep_ms(10);
  }
  if (Env("VANTRELL_TESTPROG_NO_IDLE").empty()) {
    record.Line("idle");
    SignalInputIdle();
  }
  std::string hidden = Env("VANTRELL_TESTPROG_START_HIDDEN");
  if (!hidden.empty()) {
    // As the install component starts its clean-up batch when it is destroyed.
    try {
      vantrell::TProgramLauncher launcher(nullptr);
      launcher.SetFileName(hidden);
      launcher.SetShowMode(vantrell::smHide);
      launcher.Execute();
      record.Line("started " + hidden);
    } catch (const std::exception& e) {
      record.Line("cannot start " + hidden + ": " + e.what());
    }
  }
  std::string cue = Env("VANTRELL_TESTPROG_WAIT_FOR");
  if (!cue.empty()) {
    for (int waited = 0; waited < 20000 && GetFileAttributes(cue) == INVALID_FILE_ATTRIBUTES;
         waited += 10)
      ProcessHost().sleep_ms(10);
  }
  int code = std::atoi(Env("VANTRELL_TESTPROG_EXIT").c_str());
  record.Line("end code=" + std::to_string(code));
  return code;
}

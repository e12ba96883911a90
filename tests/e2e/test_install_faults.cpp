// The installation run when things go wrong, on a scratch machine: a net distribution served by
// a local web server, a run the person installing cancels halfway, damaged or missing input, a
// full drive, and every host call of a whole run failing in turn. Whatever happens, the run ends
// with one error box (none when cancelled), and every file it wrote is either complete or gone.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/BuildTestTarget.h"
#include "engine/InstallClasses.h"
#include "engine/InstallationProgram.h"
#include "engine/InstallSwitches.h"
#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "i18n/exceptions_Vantrell.h"
#include "model/cmp_TCustomInstallFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Interrupt.h"
#include "platform/Restart.h"
#include "platform/UserInterface.h"
#include "support/DistributionReader.h"
#include "support/FaultLoop.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "support/UiLog.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;
using testing::UiBox;
using testing::build::Noise;

constexpr char kProject[] = "C:\\P\\app.vtp";
constexpr char kProgram[] = "C:\\P\\app.program\\app.exe";
constexpr char kDist[] = "C:\\OUT";
constexpr char kDest[] = "C:\\Program Files\\App";
constexpr char kRecords[] = "\\SOFTWARE\\Vantrell\\Install";
// What the web server serves: the net files of a build go to its folder "dist", as uploaded.
constexpr char kServedFolder[] = "C:\\SERVED";

using testing::ReadHostFile;

using testing::ShellQuote;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The web server of a net distribution (helpers/dist_server.py), serving a host folder.
class DistServer {
 public:
  DistServer(const std::string& folder, const std::string& requestLog)
      : log_(requestLog), server_(VANTRELL_SYSTEM_PYTHON3, {VANTRELL_DIST_SERVER, folder, requestLog}) {
    if (sscanf(server_.Status().c_str(), "READY port=%d", &port_) != 1)
      throw std::runtime_error("the web server did not start: " + server_.Status());
  }
  ~DistServer() { server_.Kill(); }
  int Port() const { return port_; }
  // The paths asked for so far, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> paths;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
  }

 private:
  std::string log_;
  testing::HolderProcess server_;  // runs until its standard input closes or it is ended
  int port_ = 0;
};

// The boxes of a run in this process, answered with their default buttons.
class RecordingUi : public pf::UserInterface {
 public:
  explicit RecordingUi(std::vector<UiBox>& boxes) : boxes_(boxes) {}
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes_.push_back({caption, text, pf::MessageBoxStyleName(style), ""});
    return pf::DefaultAnswer(style);
  }

 private:
  std::vector<UiBox>& boxes_;
};

struct ProgramRun {
  int code = -1;
  std::vector<UiBox> boxes;
  std::vector<UiBox> Errors() const {
    std::vector<UiBox> errors;
    for (const UiBox& b : boxes)
      if (b.IsError()) errors.push_back(b);
    return errors;
  }
};

class InstallFaultsE2E : public testing::ScratchMachineTest {
 public:
  using testing::ScratchMachineTest::machine;
  std::string Host(const std::string& windowsPath) { return machine().HostPath(windowsPath); }
  // Rewrites a machine file in place.
  void Change(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string bytes = machine().ReadFile(path);
    change(bytes);
    machine().WriteFile(path, bytes);
  }
  void SetDestination(const std::string& folder) { dest_ = folder; }

 protected:
  static void SetUpTestSuite() { RegisterInstallClasses(); }

  void SetUp() override {
    ForgetSharedArchive();
    uiLog_ = machine().Directory() + "/ui.log";
    machine().SetEnv("VANTRELL_UI_LOG", uiLog_);
    machine().SetEnv("VANTRELL_ANSWER", "ok");
    // The programs run by this test start in C:\, as the machine's own current directory.
    machine().SetEnv("VANTRELL_CWD", "C:\\");
    ASSERT_EQ(Shell(VANTRELL_BIN_DIR "/vantrell-machine devkit"), 0);
    // The installation program without its debugging information: packing tens of megabytes
    // of it at the best compression would be most of each build.
    generic_ = machine().Directory() + "/vantrell-install";
    if (Shell("objcopy --strip-debug " VANTRELL_BIN_DIR "/vantrell-install " +
              ShellQuote(generic_)) != 0)
      generic_ = VANTRELL_BIN_DIR "/vantrell-install";
    // About ten files: empty, small, and a few that take several blocks of the archive engine,
    // in folders below the destination and in a group of their own.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"app\\empty.dat", 0},          {"app\\one.txt", 1},
        {"app\\page.bin", 4096},        {"app\\big.bin", 300000},
        {"app\\mid.bin", 70000},        {"app\\sub\\readme.txt", 900},
        {"app\\sub\\deep\\notes.txt", 12000}, {"app\\tail.bin", 8193},
        {"docs\\guide.txt", 20000},     {"docs\\manual.bin", 150000}};
    uint32_t seed = 1;
    for (const auto& [name, size] : files) {
      const std::string source = "C:\\SRC\\" + name;
      machine().WriteFile(source, Noise(size, seed++));
      const bool doc = name.rfind("docs\\", 0) == 0;
      installed_[doc ? "Docs\\" + name.substr(5) : name.substr(4)] = source;
    }
  }

  // The runs made in this process start with the shared archive engine as a program starts it:
  // the table it read of an earlier test's archive, or of the archive before a new build (same
  // name, other contents), is not the archive's now.
  static void ForgetSharedArchive() {
    SharedArchiveEngine().SetCompressedFile("");
    SharedArchiveEngine().SetOffset(0);
    SharedArchiveEngine().SetAbort(false);
  }

  int Shell(const std::string& command) {
    const int status = std::system((command + " >>" + machine().Directory() + "/shell.out 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Project(const std::string& args) {
    return Shell(std::string(VANTRELL_BIN_DIR "/vantrell-project ") + args);
  }

  // The project of the ten files, the docs in the group Docs, built into C:\OUT as setup.exe
  // beside setup.1 and files.1; with a net location on `port` for distribute type 1.
  void BuildProject(int distributeType, int port = 0) {
    ASSERT_EQ(Project("new 'C:\\P\\app.vtp' --product App --company Acme"), 0);
    ASSERT_EQ(Project("add-folder 'C:\\P\\app.vtp' 'C:\\SRC\\app'"), 0);
    ASSERT_EQ(Project("add-group 'C:\\P\\app.vtp' Docs --dir '\\Docs'"), 0);
    ASSERT_EQ(Project("add-folder 'C:\\P\\app.vtp' 'C:\\SRC\\docs' --into Docs"), 0);
    if (distributeType != 0) {
      ASSERT_EQ(Project("set 'C:\\P\\app.vtp' --net-location http://127.0.0.1:" +
                        std::to_string(port) + "/dist --distribute-type " +
                        std::to_string(distributeType)),
                0);
    }
    Build();
  }
  void Build() {
    ASSERT_EQ(Project("build 'C:\\P\\app.vtp' --layout separate --out 'C:\\OUT' --program " +
                      ShellQuote(generic_)),
              0)
        << ReadHostFile(machine().Directory() + "/shell.out");
    fs::permissions(Host(kProgram), fs::perms::owner_exec, fs::perm_options::add);
  }

  // Puts the files the build made for the net location where the web server serves them, as a
  // person uploads them.
  void Publish() {
    for (const auto& e : fs::recursive_directory_iterator(Host(kDist))) {
      if (e.path().filename() != "filelist.lst") continue;
      fs::create_directories(Host(kServedFolder) + "/dist");
      for (const auto& f : fs::directory_iterator(e.path().parent_path()))
        fs::copy_file(f.path(), Host(kServedFolder) + "/dist/" + f.path().filename().string(),
                      fs::copy_options::overwrite_existing);
      return;
    }
    FAIL() << "the build wrote no filelist.lst";
  }

  // The project's installation program as a person starts it, unattended, into kDest.
  ProgramRun RunProgram(const std::string& args = "-sC:\\OUT", const std::string& program = "") {
    fs::remove(uiLog_);
    ProgramRun r;
    r.code = Shell("VANTRELL_INSTALL_DIR=" + ShellQuote(dest_) + " " +
                   ShellQuote(program.empty() ? Host(kProgram) : program) + " " + args +
                   " </dev/null");
    r.boxes = testing::ReadUiLog(uiLog_);
    return r;
  }

  // The installation program's work in this process, on the same form and switches: the
  // components made from the project, the message loop run until the run ends, all freed again.
  // Answers whether the run finished; `boxes` gets every box it showed.
  bool RunHere(std::vector<UiBox>& boxes, const std::function<void(TCustomInstall&)>& prepare = {}) {
    if (form_.empty()) form_ = ProjectFormForProgram(machine().ReadFile(kProject));
    SetInstallArguments({"-sC:\\OUT"});
    pf::SetUserInterface(std::make_unique<RecordingUi>(boxes));
    bool finished = false;
    try {
      TCustomForm* main = Application->CreateForm<TForm>();
      StringToComponent(form_, main);
      if (prepare && TheInstall()) prepare(*TheInstall());
      Application->Run();
      finished = TheInstall() != nullptr && !TheInstall()->RunFailed();
    } catch (const Exception& e) {
      // What the program does with an error of its start-up.
      Application->ShowException(e);
    }
    Application->Reset();
    ResetInstallArguments();
    pf::SetUserInterface(nullptr);
    return finished;
  }

  // Installation records in the registry.
  int Records() {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrLocalMachine);
    if (!registry.OpenKey(kRecords, false)) return 0;
    const int count = static_cast<int>(registry.KeyNames().size());
    registry.CloseKey();
    return count;
  }
  void ForgetRecords() {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrLocalMachine);
    registry.DeleteKey(kRecords);
  }

  // What the restart a run asked for does to its files: the delayed moves, in order. (Its RunOnce
  // command, the resume, would start this test program: it is left out.)
  void ApplyDelayedMoves() {
    for (const pf::DelayedMove& move : pf::PendingDelayedMoves()) {
      const std::string source = Host(move.source);
      if (move.target.empty()) {
        fs::remove(source);
      } else if (fs::exists(source)) {
        fs::rename(source, Host(move.target));
      }
    }
  }
  // Forgets the restart work and the reboot request a run left.
  void ForgetRestartWork() {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrLocalMachine);
    registry.DeleteKey(std::string("\\") + pf::kRunOnceKey);
    if (registry.OpenKey(std::string("\\") + pf::kSessionManagerKey, false)) {
      registry.DeleteValue(pf::kPendingFileRenameOperations);
      registry.CloseKey();
    }
    pf::ClearRebootRequest();
  }

  // Every file below the destination is one the project installs, complete (its source's
  // bytes, or the bytes an earlier installation left there: before_); with `all`, every one of
  // them is there as its source.
  void CheckDestination(bool all, const std::string& context = "") {
    SCOPED_TRACE(context);
    std::map<std::string, std::string> expected, stems;
    for (const auto& [name, source] : installed_) {
      expected[Lower(name)] = source;
      stems[Lower(name.substr(0, name.rfind('.')))] = source;
    }
    const fs::path root = Host(dest_);
    size_t present = 0;
    if (fs::exists(root)) {
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), root).string();
        for (char& c : name) c = c == '/' ? '\\' : c;
        auto it = expected.find(Lower(name));
        if (it == expected.end()) {
          // A file that could not be deleted gets its new version beside it, as name.1, name.2,
          // ..., to replace it at the restart; that one must be complete too.
          const size_t dot = name.rfind('.');
          auto stem = stems.find(Lower(name.substr(0, dot)));
          const bool numbered = dot != std::string::npos && dot + 1 < name.size() &&
                                name.find_first_not_of("0123456789", dot + 1) == std::string::npos;
          if (numbered && stem != stems.end()) {
            EXPECT_TRUE(ReadHostFile(e.path()) == machine().ReadFile(stem->second))
                << name << ", the replacement waiting for the restart, is not complete";
          } else {
            ADD_FAILURE() << "a file the project does not install: " << name;
          }
          continue;
        }
        const std::string bytes = ReadHostFile(e.path());
        const bool installed = bytes == machine().ReadFile(it->second);
        present += installed;
        auto earlier = before_.find(Lower(name));
        EXPECT_TRUE(installed || (!all && earlier != before_.end() && bytes == earlier->second))
            << name << " passes for installed but is not complete";
      }
    }
    if (all) {
      EXPECT_EQ(present, installed_.size()) << "not every file was installed";
    }
  }

  // The bytes of the files in the machine's temporary folder (fetched archives, remote file
  // lists, batch files).
  uintmax_t TempBytes() {
    uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(Host("C:\\WINDOWS\\TEMP")))
      if (e.is_regular_file()) n += e.file_size();
    return n;
  }

  std::string uiLog_;
  std::string generic_;
  std::string dest_ = kDest;
  std::string form_;  // the project's form as the installation program carries it
  std::map<std::string, std::string> before_;  // lower-case destination name -> earlier bytes
  std::map<std::string, std::string> installed_;  // destination name -> source
};

// ---- The net distribution ----------------------------------------------------------------------

TEST_F(InstallFaultsE2E, ANetDistributionInstallsWhatTheLocalLayoutInstalls) {
  // The local layout first: its result is the reference.
  BuildProject(0);
  const ProgramRun local = RunProgram();
  ASSERT_EQ(local.code, 0);
  CheckDestination(true, "local layout");
  std::map<std::string, fs::file_time_type> localDates;
  for (const auto& [name, source] : installed_)
    localDates[name] = fs::last_write_time(Host(std::string(kDest) + "\\" + name));
  fs::remove_all(Host(kDest));
  fs::remove_all(Host(kDist));
  fs::remove_all(Host("C:\\P"));

  DistServer server(Host(kServedFolder), machine().Directory() + "/requests.log");
  BuildProject(1, server.Port());
  Publish();
  const ProgramRun net = RunProgram();
  ASSERT_EQ(net.code, 0);
  EXPECT_TRUE(net.Errors().empty());
  CheckDestination(true, "net distribution");
  for (const auto& [name, date] : localDates)
    EXPECT_EQ(fs::last_write_time(Host(std::string(kDest) + "\\" + name)), date) << name;
  // The list first, then each container's archive once. The finished run removes its record and
  // the fetched copies with it (the empty names reserved for them stay, as reserved names do).
  std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], "/dist/filelist.lst");
  std::sort(requests.begin() + 1, requests.end());
  EXPECT_EQ(std::vector<std::string>(requests.begin() + 1, requests.end()),
            (std::vector<std::string>{"/dist/Docs.1", "/dist/Install1.1"}));
  EXPECT_EQ(TempBytes(), 0u);
  EXPECT_EQ(Records(), 0);
}

// ---- Cancelled runs -----------------------------------------------------------------------------

// Ctrl-C on the terminal while the run fetches the remote file list (nothing installed yet), or
// its second archive (the files of the first installed): those stay complete, the transfer's
// partial copy and the fetched copy go, the record goes, no error box, and the program's folder
// (where the loader put it, run with -c) is cleaned up after the program ends.
class CtrlCE2E : public InstallFaultsE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(CtrlCE2E, HalfwayEndsQuietlyAndCleansUp) {
  const std::string held = GetParam();
  DistServer server(Host(kServedFolder), machine().Directory() + "/requests.log");
  BuildProject(1, server.Port());
  Publish();
  std::ofstream(Host("C:\\SERVED\\dist") + "/" + held + ".hold") << "";
  // As the loader starts it: from a folder of its own, with -c.
  const std::string folder = "C:\\WINDOWS\\TEMP\\vtl1A.tmp.dir";
  machine().WriteFile(folder + "\\app.exe", machine().ReadFile(kProgram));
  const std::string program = Host(folder + "\\app.exe");
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  fs::remove(uiLog_);

  // A shell on the terminal starts it, as a person does, and stays after it: the terminal is not
  // hung up when the program ends, so the clean-up it starts can do its work.
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VANTRELL_INSTALL_DIR", kDest, 1);
    const std::string script = "trap : INT; " + ShellQuote(program) +
                               " -c '-sC:\\OUT'; echo \"exit code $?\"; sleep 60";
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct EndShell {
    pid_t pid;
    int master;
    ~EndShell() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(master);
    }
  } endShell{child, master};
  std::string seen;
  // Reads what the terminal shows until `done` holds or `seconds` pass.
  auto await = [&](const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      char buffer[512];
      if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      }
    }
    return done();
  };
  ASSERT_TRUE(await(
      [&] {
        for (const std::string& r : server.Requests())
          if (r == "/dist/" + held) return true;
        return false;
      },
      15))
      << seen;
  // The transfer has its first half; the person installing presses Ctrl-C.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(write(master, "\x03", 1), 1);
  ASSERT_TRUE(await([&] { return seen.find("exit code ") != std::string::npos; }, 15))
      << "the program did not end after Ctrl-C: " << seen;
  EXPECT_NE(seen.find("exit code 1"), std::string::npos) << seen;

  const std::vector<UiBox> boxes = testing::ReadUiLog(uiLog_);
  for (const UiBox& b : boxes) EXPECT_FALSE(b.IsError()) << b.text;
  EXPECT_EQ(Records(), 0);
  CheckDestination(false);
  for (const auto& [name, source] : installed_) {
    if (name.rfind("Docs\\", 0) == 0 && held == "Install1.1") {
      EXPECT_TRUE(fs::exists(Host(std::string(kDest) + "\\" + name))) << name << " was installed before";
    } else {
      EXPECT_FALSE(fs::exists(Host(std::string(kDest) + "\\" + name))) << name << " came after";
    }
  }
  // The clean-up batch removes the program and its folder once the program has ended.
  const auto cleaned = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(Host("C:\\WINDOWS\\TEMP") + "/vtl1A.tmp.dir") &&
         std::chrono::steady_clock::now() < cleaned)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(Host("C:\\WINDOWS\\TEMP") + "/vtl1A.tmp.dir"));
  EXPECT_EQ(TempBytes(), 0u) << "a fetched or partial archive stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Transfers, CtrlCE2E, ::testing::Values("filelist.lst", "Install1.1"),
                         [](const auto& info) {
                           return std::string(info.param) == "filelist.lst" ? "OfTheFileList"
                                                                            : "OfTheSecondArchive";
                         });

// The interrupt arriving in the middle of a file that is being extracted (as Ctrl-C does between
// two blocks): that file goes, the files before it stay, the ones after it are not written, and
// the run ends quietly without its record. A second run installs everything.
TEST_F(InstallFaultsE2E, AnInterruptInTheMiddleOfAFileRemovesThatFileAndEndsTheRun) {
  BuildProject(0);
  std::vector<UiBox> boxes;
  bool interrupted = false;
  const bool finished = RunHere(boxes, [&](TCustomInstall& install) {
    install.OnFileStatus = [&](TObject* sender, int32_t percent, int32_t) {
      auto* file = dynamic_cast<TCustomInstallFile*>(sender);
      if (!interrupted && file && file->DestFileName() == "mid.bin" && percent >= 50) {
        interrupted = true;
        pf::RaiseInterrupt();
      }
    };
  });
  ASSERT_TRUE(interrupted);
  EXPECT_FALSE(finished);
  for (const UiBox& b : boxes) EXPECT_FALSE(b.IsError()) << b.text;
  EXPECT_EQ(Records(), 0);
  CheckDestination(false);
  EXPECT_FALSE(fs::exists(Host(std::string(kDest) + "\\mid.bin")));
  size_t present = 0;
  for (const auto& [name, source] : installed_) present += fs::exists(Host(std::string(kDest) + "\\" + name));
  EXPECT_LT(present + 1, installed_.size()) << "the run went on after the interrupt";

  boxes.clear();
  EXPECT_TRUE(RunHere(boxes));
  CheckDestination(true, "the second run");
}

// ---- Injected faults ----------------------------------------------------------------------------

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every host call of each kind that a whole run of the ten files makes fails in turn (the first,
// then the second, ... until the run makes fewer calls of that kind). The run ends either
// finished, with every file installed and no error, or with exactly one box, the error; it leaves no
// handle open and no file that passes for complete but is not; and a second run, on what the
// failed one left (its record too, with a fetched copy it names), installs everything. Both
// layouts: the archive beside the program, and a net distribution from the web server; and a
// second version installed over the first, where each file is the old one, the new one or gone.
enum class LoopCase { kLocal, kNet, kOverAnEarlierVersion };

// The kinds in three groups, a test each, so that no test runs long (under the sanitizers the
// calls of a run's names and metadata alone are some 500 runs).
enum class KindGroup { kFileData, kNamesAndMetadata, kRegistryAndProcesses };

struct Kind {
  pf::FaultKind kind;
  pf::DWORD code;
};

std::vector<Kind> KindsOf(KindGroup group) {
  using pf::FaultKind;
  switch (group) {
    case KindGroup::kFileData:
      return {{FaultKind::kOpen, pf::ERROR_SHARING_VIOLATION}, {FaultKind::kRead, pf::ERROR_READ_FAULT},
              {FaultKind::kWrite, pf::ERROR_DISK_FULL},        {FaultKind::kSeek, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kClose, pf::ERROR_ACCESS_DENIED}};
    case KindGroup::kNamesAndMetadata:
      return {{FaultKind::kRename, pf::ERROR_ACCESS_DENIED},  {FaultKind::kDelete, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kCreateDirectory, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kRemoveDirectory, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kSetAttributes, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kSetTime, pf::ERROR_ACCESS_DENIED}, {FaultKind::kStat, pf::ERROR_ACCESS_DENIED},
              {FaultKind::kDiskSpace, pf::ERROR_ACCESS_DENIED}};
    case KindGroup::kRegistryAndProcesses:
      return {{FaultKind::kRegistryCommit, pf::ERROR_REGISTRY_IO_FAILED},
              {FaultKind::kProcessStart, pf::ERROR_ACCESS_DENIED}};
  }
  return {};
}

class FaultLoopE2E : public InstallFaultsE2E,
                     public ::testing::WithParamInterface<std::tuple<LoopCase, KindGroup>> {};

TEST_P(FaultLoopE2E, EveryFailingHostCallEndsWithOneErrorAndASecondRunInstallsEverything) {
  using pf::FaultKind;
  std::unique_ptr<DistServer> server;
  const fs::path earlier = machine().Directory() + "/earlier";
  const LoopCase layout = std::get<0>(GetParam());
  if (layout == LoopCase::kNet) {
    server = std::make_unique<DistServer>(Host(kServedFolder), machine().Directory() + "/requests.log");
    BuildProject(1, server->Port());
    Publish();
  } else {
    BuildProject(0);
  }
  if (layout == LoopCase::kOverAnEarlierVersion) {
    // Version 1 installed and kept aside; then every source changes and the project is built
    // again. Each run below starts from version 1 in place.
    std::vector<UiBox> first;
    ASSERT_TRUE(RunHere(first));
    fs::copy(Host(kDest), earlier, fs::copy_options::recursive);
    for (const auto& [name, source] : installed_) {
      before_[Lower(name)] = machine().ReadFile(source);
      machine().WriteFile(source, Noise(before_[Lower(name)].size() + 10, 77));
    }
    form_.clear();
    Build();
    ForgetSharedArchive();
    ForgetRecords();
  }
  const std::string uninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App";
  auto reset = [&] {
    ForgetRestartWork();
    fs::remove_all(Host(kDest));
    if (!before_.empty()) fs::copy(earlier, Host(kDest), fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(Host("C:\\WINDOWS\\TEMP"))) fs::remove_all(e.path());
    ForgetRecords();
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrLocalMachine);
    registry.DeleteKey(uninstallKey);
  };
  // A run without faults: it installs everything and shows nothing; what stays open after it
  // (the registry, the share-lock files the machine keeps) is the measure for the others.
  std::vector<UiBox> boxes;
  pf::ClearFaults();
  ASSERT_TRUE(RunHere(boxes)) << (boxes.empty() ? "" : boxes[0].text);
  EXPECT_TRUE(boxes.empty());
  CheckDestination(true, "the run without faults");
  reset();
  pf::ClearFaults();
  ASSERT_TRUE(RunHere(boxes));
  int calls[static_cast<int>(FaultKind::kCount)];
  for (int k = 0; k < static_cast<int>(FaultKind::kCount); ++k)
    calls[k] = pf::FaultCalls(static_cast<FaultKind>(k));
  const size_t handles = pf::OpenHandleCount();
  const size_t descriptors = OpenDescriptors();
  reset();

  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  int tested = 0;
  for (const Kind& k : KindsOf(std::get<1>(GetParam()))) {
    // A kind the run does not use has nothing to fail.
    if (calls[static_cast<int>(k.kind)] == 0) continue;
    ++tested;
    int fired = 0, failed = 0;
    bool finished = false;
    ASSERT_NO_FATAL_FAILURE(testing::ForEachFailingCall(
        k.kind, k.code, 2000,
        [&](int) {
          boxes.clear();
          finished = RunHere(boxes);
          ++runs;
        },
        [&](int n, bool faultFired) {
          EXPECT_EQ(pf::OpenHandleCount(), handles) << "a handle stayed open";
          EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor stayed open";
          if (!faultFired) {
            EXPECT_TRUE(finished);
          }
          if (finished) {
            // A check of the archive that fails reads as a missing disk: the prompt for it,
            // answered OK, lets the run go on. What it may not show is an error.
            for (const UiBox& b : boxes) EXPECT_FALSE(b.IsError()) << b.text;
            // A file that could not be deleted is taken for one in use: the run finishes by
            // asking for the restart that puts its new version in place.
            if (pf::GetRebootRequest(nullptr)) ApplyDelayedMoves();
            CheckDestination(true, "a run that finished");
          } else {
            ++failed;
            ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "no box" : boxes[1].text) << " at " << n;
            EXPECT_TRUE(boxes[0].IsError()) << boxes[0].text;
            CheckDestination(false, "a failed run: " + boxes[0].text);
            std::vector<UiBox> again;
            EXPECT_TRUE(RunHere(again)) << (again.empty() ? "" : again[0].text);
            ++runs;
            CheckDestination(true, "the run after the failed one");
          }
          reset();
        },
        &fired));
    std::printf("%-16s %4d calls failed, %4d runs failed\n", pf::FaultKindName(k.kind), fired,
                failed);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d runs in %.1f s\n", runs, seconds);
  EXPECT_GT(tested, 0) << "the run makes no call of these kinds";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultLoopE2E,
    ::testing::Combine(::testing::Values(LoopCase::kLocal, LoopCase::kNet,
                                         LoopCase::kOverAnEarlierVersion),
                       ::testing::Values(KindGroup::kFileData, KindGroup::kNamesAndMetadata,
                                         KindGroup::kRegistryAndProcesses)),
    [](const auto& info) {
      const LoopCase layout = std::get<0>(info.param);
      const KindGroup group = std::get<1>(info.param);
      return std::string(layout == LoopCase::kLocal ? "Local"
                         : layout == LoopCase::kNet ? "Net"
                                                    : "OverAnEarlierVersion") +
             (group == KindGroup::kFileData           ? "_FileData"
              : group == KindGroup::kNamesAndMetadata ? "_NamesAndMetadata"
                                                      : "_RegistryAndProcesses");
    });

// ---- Bad input --------------------------------------------------------------------------------

// The members of a single-file archive as (stored name, data offset, compressed size).
struct MemberData {
  std::string name;
  size_t offset = 0, length = 0;
};
std::vector<MemberData> Members(const std::string& archive) {
  namespace dist = testing::distribution;
  std::vector<MemberData> members;
  size_t at = 5;
  for (int32_t i = 0; i < dist::Le32(archive, 0); ++i) {
    const auto nameLength = static_cast<unsigned char>(archive[at + 24]);
    const auto offset = static_cast<size_t>(dist::Le32(archive, at + 136));
    const auto length = static_cast<size_t>(dist::Le32(archive, at + 140));
    members.push_back({archive.substr(at + 25, nameLength), offset, length});
    at = offset + length;
  }
  return members;
}

struct BadInput {
  const char* name;
  bool net;  // a net distribution, served from C:\SERVED\dist
  std::function<void(InstallFaultsE2E&)> arrange;
  const char* message;  // the start of the one error box's text
  bool recordKept = true;  // false: refused before the run made its record
};

// Shown by its name in test listings.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class BadInputE2E : public InstallFaultsE2E, public ::testing::WithParamInterface<BadInput> {};

// Each ends with its error in one box and exit code 1, keeps the installation record for the
// next run (without a resume command) unless it was refused before the record was made, and
// leaves every file it wrote complete or gone.
TEST_P(BadInputE2E, EndsWithItsErrorOnceAndLeavesNothingHalfWritten) {
  const BadInput& c = GetParam();
  std::unique_ptr<DistServer> server;
  if (c.net) {
    server = std::make_unique<DistServer>(Host(kServedFolder), machine().Directory() + "/requests.log");
    BuildProject(1, server->Port());
    Publish();
  } else {
    BuildProject(0);
  }
  c.arrange(*this);
  const ProgramRun r = RunProgram();
  EXPECT_EQ(r.code, 1);
  const std::vector<UiBox> errors = r.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind(c.message, 0), 0u) << errors[0].text;
  size_t mentions = 0;
  for (const UiBox& b : r.boxes) mentions += b.text.find(errors[0].text) != std::string::npos;
  EXPECT_EQ(mentions, 1u) << "the error is shown more than once";
  EXPECT_EQ(Records(), c.recordKept ? 1 : 0);
  if (!c.recordKept) {
    EXPECT_FALSE(fs::exists(Host(dest_))) << "a run refused at its start wrote into the destination";
  }
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  if (registry.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false)) {
    for (const std::string& value : registry.ValueNames())
      EXPECT_EQ(value.find("VantrellUnfinished"), std::string::npos) << value;
  }
  CheckDestination(false);
  // What the run fetched and keeps for the next one (the record names it) is a whole archive of
  // the server's; a transfer that failed left nothing of itself.
  std::vector<std::string> served;
  if (c.net) {
    for (const auto& f : fs::directory_iterator(Host(kServedFolder) + "/dist"))
      served.push_back(ReadHostFile(f.path()));
  }
  for (const auto& e : fs::recursive_directory_iterator(Host("C:\\WINDOWS\\TEMP"))) {
    if (!e.is_regular_file() || e.file_size() == 0) continue;
    const std::string bytes = ReadHostFile(e.path());
    EXPECT_NE(std::find(served.begin(), served.end(), bytes), served.end())
        << e.path() << " is not a whole archive of the server's";
  }
}

const BadInput kBadInputs[] = {
    {"DamagedArchive", false,
     [](InstallFaultsE2E& t) {
       // Without the build's integrity manifest (as from another build of the same formats), so
       // the damage is met where the archive engine reads it.
       fs::remove(t.Host("C:\\OUT\\files.sha"));
       t.Change("C:\\OUT\\files.1", [](std::string& bytes) {
         // The middle of the biggest member's compressed data: the files before it install.
         for (const MemberData& m : Members(bytes)) {
           if (m.name.find("big.bin") == std::string::npos) continue;
           for (size_t i = 0; i < 64; ++i) bytes[m.offset + m.length / 2 + i] ^= 0x5a;
         }
       });
     },
     "error"},
    {"DamagedArchiveBesideItsManifest", false,
     [](InstallFaultsE2E& t) {
       // The same damage with the build's manifest beside it: refused before anything is written.
       t.Change("C:\\OUT\\files.1", [](std::string& bytes) {
         for (const MemberData& m : Members(bytes)) {
           if (m.name.find("big.bin") == std::string::npos) continue;
           for (size_t i = 0; i < 64; ++i) bytes[m.offset + m.length / 2 + i] ^= 0x5a;
         }
       });
     },
     "The distribution file files.1 has been changed or damaged since it was built (the member "
     "C:\\SRC\\app\\big.bin)",
     false},
    {"TruncatedArchive", false,
     [](InstallFaultsE2E& t) {
       // Cut inside the last member's data, as a copy that stopped short (no manifest, as above).
       fs::remove(t.Host("C:\\OUT\\files.sha"));
       t.Change("C:\\OUT\\files.1", [](std::string& bytes) { bytes.resize(bytes.size() - 1000); });
     },
     "The decompressed file's size does not match with the actual size of the file."},
    {"ShortFileList", true,
     [](InstallFaultsE2E& t) {
       // Without the build's manifest (as for the damaged archives above), so the list's reader
       // meets the cut.
       fs::remove(t.Host("C:\\OUT\\files.sha"));
       t.Change("C:\\SERVED\\dist\\filelist.lst", [](std::string& bytes) { bytes.resize(bytes.size() - 40); });
     },
     "Cannot read the remote list of files: "},
    {"ChangedOnTheServer", true,
     [](InstallFaultsE2E& t) {
       // One byte of the archive the server gives: the build's manifest knows its bytes.
       t.Change("C:\\SERVED\\dist\\Install1.1", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 1; });
     },
     "The distribution file Install1.1 has been changed or damaged since it was built"},
    {"ArchiveNotOnTheServer", true,
     [](InstallFaultsE2E& t) { fs::remove(t.Host("C:\\SERVED\\dist\\Install1.1")); },
     "Could not fetch http://127.0.0.1:"},
    {"ConnectionDropped", true,
     [](InstallFaultsE2E& t) {
       std::ofstream(t.Host("C:\\SERVED\\dist") + "/Install1.1.drop") << "";
     },
     "Could not fetch http://127.0.0.1:"},
    {"FullDrive", false,
     [](InstallFaultsE2E& t) {
       fs::create_directories(t.machine().Directory() + "/drives/d");
       t.machine().WriteMachineIni("[Drives]\nC=drives/c\nD=drives/d\nZ=/\n[Capacity]\nD=200000\n");
       t.SetDestination("D:\\App");
     },
     EvcDiskFull::kMessage},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInputE2E, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrell

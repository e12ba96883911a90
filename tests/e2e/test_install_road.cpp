// The installation road as a user meets it, on a scratch machine: the sample project (samples/app
// with an INI entry, a registry value and two shell links) made and built with vantrell-project,
// then the built setup.exe run: without a terminal, unattended; with a destination file held open
// by another process, across `vantrell-machine restart`; interactive on a terminal; and
// `setup.exe *TODISK` onto the floppy drive. What the machine holds afterwards is compared with
// the project: the files one by one against the source folder, the registry, the INI file, the
// links, the uninstall entries, and nothing left of the loader's folder or the installation record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/BuildTestTarget.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "platform/Restart.h"
#include "support/DistributionReader.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;
namespace dist = testing::distribution;
using testing::HostRun;
using testing::RunHost;
using testing::ShellQuote;

const std::string kBin = VANTRELL_BIN_DIR;
const char kDest[] = "C:\\Program Files\\Sample Application";
const char kTemp[] = "C:\\WINDOWS\\TEMP";
const char kUninstall[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample Application";

std::string HostBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One value of the registry as the programs left it; "<none>" when the key or value is missing.
std::string RegValue(pf::HKEY root, const std::string& key, const std::string& name) {
  pf::RegistryShutdown();  // read what the other processes committed
  pf::HKEY handle = 0;
  if (pf::RegOpenKeyEx(root, key, 0, pf::KEY_READ, &handle) != 0) return "<none>";
  std::string data = "<none>";
  if (pf::RegQueryValueEx(handle, name, nullptr, &data) != 0) data = "<none>";
  pf::RegCloseKey(handle);
  return data;
}

bool KeyExists(pf::HKEY root, const std::string& key) {
  pf::RegistryShutdown();
  pf::HKEY handle = 0;
  if (pf::RegOpenKeyEx(root, key, 0, pf::KEY_READ, &handle) != 0) return false;
  pf::RegCloseKey(handle);
  return true;
}

double DateOf(const std::string& path) {
  pf::UniqueHandle h(pf::CreateFile(path, pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  pf::FILETIME t;
  if (!h || !pf::GetFileTime(h.Get(), nullptr, nullptr, &t)) return -1;
  return pf::DateTimeFromFileTime(t);
}

enum class Layout { kSelfExtracting, kSeparate };

class InstallRoad : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    uiLog_ = machine().Directory() + "/ui.log";
    ASSERT_EQ(Machine("init").exitCode, 0);
    // Copies of the loader and the generic installation program without debugging information,
    // as a release would ship them; packing the debugging information would be most of the time.
    loader_ = Stripped("VantrellLoadProgram");
    program_ = Stripped("vantrell-install");
    ASSERT_EQ(Machine("devkit --loader " + ShellQuote(loader_)).exitCode, 0);
    // The sample files on a short path of the machine (an archive keeps names of 100 characters),
    // each with a date of its own on an even second, as DOS dates keep them.
    const fs::path src = machine().HostPath("C:\\") + "/SRC";
    fs::create_directories(src);
    fs::copy(fs::path(VANTRELL_SOURCE_DIR) / "samples" / "app", src / "app",
             fs::copy_options::recursive);
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(src / "app")) {
      if (!e.is_regular_file()) continue;
      const std::string relative = fs::relative(e.path(), src / "app").string();
      std::string windows = "C:\\SRC\\app\\" + relative;
      for (char& c : windows) c = c == '/' ? '\\' : c;
      SetDate(windows, pf::EncodeDate(2020, 1 + n % 12, 1 + n) + pf::EncodeTime(8, n, 2 * n, 0));
      ++n;
    }
  }

  HostRun Machine(const std::string& args) { return RunHost(kBin + "/vantrell-machine " + args); }
  // "COMMAND ARGS..." of vantrell-project on the test's project.
  HostRun Project(const std::string& commandAndArgs) {
    const size_t blank = commandAndArgs.find(' ');
    const std::string command = commandAndArgs.substr(0, blank);
    const std::string args = blank == std::string::npos ? "" : commandAndArgs.substr(blank);
    return RunHost(kBin + "/vantrell-project " + command + " " + ShellQuote(project_) + args);
  }
  std::string Stripped(const std::string& name) {
    const std::string copy = machine().Directory() + "/" + name;
    if (RunHost("objcopy --strip-debug " + kBin + "/" + name + " " + ShellQuote(copy)).exitCode)
      return kBin + "/" + name;
    return copy;
  }
  static void SetDate(const std::string& path, double when) {
    pf::UniqueHandle h(pf::CreateFile(path, pf::GENERIC_WRITE, 0, pf::OPEN_EXISTING));
    ASSERT_TRUE(h.Valid()) << path;
    const pf::FILETIME t = pf::FileTimeFromDateTime(when);
    ASSERT_TRUE(pf::SetFileTime(h.Get(), nullptr, nullptr, &t));
  }

  // The sample project as scripts/run.sh makes it; `extra` adds commands' arguments of the test.
  void MakeProject(const std::vector<std::string>& extra = {}) {
    const std::vector<std::string> commands = {
        "new --product 'Sample Application' --company 'Vantrell Samples' --version 1.0",
        "add-group Documentation --description 'Guides and release notes' --dir '\\Docs'",
        "add-folder 'C:\\SRC\\app\\program'",
        "add-folder 'C:\\SRC\\app\\docs' --into Documentation",
        "add-ini --file 'C:\\WINDOWS\\Sample.ini' --section Sample --key Folder --value "
        "installed",
        "add-registry --key 'HKLM\\Software\\Vantrell Samples\\Sample Application' --name "
        "Version --value 1.0",
        "add-link --name 'Sample Application' --target 'bin\\sample.sh' --menu-folder 'Sample "
        "Application'",
        "add-link --name 'Sample Application' --target 'bin\\sample.sh' --desktop",
    };
    for (const std::string& c : commands) {
      const HostRun r = Project(c);
      ASSERT_EQ(r.exitCode, 0) << c << "\n" << r.output;
    }
    for (const std::string& c : extra) {
      const HostRun r = Project(c);
      ASSERT_EQ(r.exitCode, 0) << c << "\n" << r.output;
    }
    const HostRun check = Project("check");
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }
  // Builds into C:\OUT\<name>; answers the host path of the built setup.exe.
  std::string Build(Layout layout, const std::string& name) {
    const std::string out = std::string("C:\\OUT\\") + name;
    const HostRun r = Project(std::string("build --out ") + ShellQuote(out) + " --program " +
                              ShellQuote(program_) +
                              (layout == Layout::kSeparate ? " --layout separate" : ""));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Windows has no execute permission: the host needs it, as for any file copied in.
    const std::string setup = machine().HostPath(out + "\\setup.exe");
    fs::permissions(setup, fs::perms::owner_exec, fs::perm_options::add);
    return setup;
  }
  // setup.exe without a terminal, the boxes recorded; its exit code.
  int RunSetup(const std::string& setup, const std::string& args = "") {
    fs::remove(uiLog_);
    const HostRun r =
        RunHost("VANTRELL_UI_LOG=" + ShellQuote(uiLog_) + " " + ShellQuote(setup) + " " + args);
    return r.exitCode;
  }
  std::string Boxes() const { return HostBytes(uiLog_); }

  // The entries of the temporary folder (the loader's vtl... folder, batch files).
  std::vector<std::string> TempEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(machine().HostPath(kTemp)))
      names.push_back(e.path().filename().string());
    return names;
  }
  // The clean-up batch erases the loader's folder once the installation program has ended: wait
  // for that (the batch itself waits at most 30 seconds for its starter).
  bool TempFolderCleaned() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!TempEntries().empty()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The sample sources, as machine paths below C:\SRC\app, and where the project installs them.
  std::map<std::string, std::string> Expected(const std::string& dest) {
    std::map<std::string, std::string> files;  // destination -> source
    const fs::path root = machine().HostPath("C:\\SRC\\app");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string relative = fs::relative(e.path(), root).string();
      for (char& c : relative) c = c == '/' ? '\\' : c;
      const std::string source = "C:\\SRC\\app\\" + relative;
      if (relative.rfind("program\\", 0) == 0)
        files[dest + "\\" + relative.substr(8)] = source;
      else
        files[dest + "\\Docs\\" + relative.substr(5)] = source;
    }
    return files;
  }

  // The destination holds exactly the project's files, each with its source's bytes and date and
  // the archive attribute; the uninstall entries list every one of them.
  void ExpectInstalledFiles(const std::string& dest) {
    const auto expected = Expected(dest);
    std::set<std::string> found;
    const fs::path root = machine().HostPath(dest);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string relative = fs::relative(e.path(), root).string();
      for (char& c : relative) c = c == '/' ? '\\' : c;
      found.insert(relative);
    }
    std::set<std::string> wanted;
    for (const auto& [target, source] : expected) wanted.insert(target.substr(dest.size() + 1));
    EXPECT_EQ(found, wanted);
    std::set<std::string> recorded;
    const std::string files = std::string(kUninstall) + "\\Files";
    const int count = std::stoi(RegValue(pf::HKEY_LOCAL_MACHINE, files, "Entries"));
    for (int i = 1; i <= count; ++i)
      recorded.insert(RegValue(pf::HKEY_LOCAL_MACHINE, files, "File" + std::to_string(i)));
    std::set<std::string> targets;
    for (const auto& [target, source] : expected) {
      targets.insert(target);
      EXPECT_EQ(machine().ReadFile(target), machine().ReadFile(source)) << target;
      EXPECT_NEAR(DateOf(target), DateOf(source), 1e-8) << target;
      EXPECT_EQ(pf::GetFileAttributes(target), pf::FILE_ATTRIBUTE_ARCHIVE) << target;
    }
    EXPECT_EQ(recorded, targets);
  }

  // The installer kinds: the INI entry, the registry value, both links, each recorded for
  // uninstalling.
  void ExpectInstalledKinds(const std::string& dest) {
    const std::string ini = machine().ReadFile("C:\\WINDOWS\\Sample.ini");
    EXPECT_NE(ini.find("[Sample]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Folder=installed"), std::string::npos) << ini;
    EXPECT_EQ(RegValue(pf::HKEY_LOCAL_MACHINE, "Software\\Vantrell Samples\\Sample Application",
                       "Version"),
              "1.0");
    const std::string links[] = {
        "C:\\WINDOWS\\Startmen\\Programs\\Sample Application\\Sample Application.lnk",
        "C:\\WINDOWS\\Desktop\\Sample Application.lnk"};
    for (const std::string& link : links) {
      const std::string text = machine().ReadFile(link);
      EXPECT_NE(text.find("Target=" + dest + "\\bin\\sample.sh"), std::string::npos) << text;
      EXPECT_NE(text.find("WorkingFolder=" + dest + "\\bin"), std::string::npos) << text;
    }
    const std::string key = kUninstall;
    EXPECT_EQ(RegValue(pf::HKEY_LOCAL_MACHINE, key + "\\ShellLinks", "Entries"), "2");
    EXPECT_EQ(RegValue(pf::HKEY_LOCAL_MACHINE, key + "\\ShellLinks", "Entry2"), links[1]);
    EXPECT_EQ(RegValue(pf::HKEY_LOCAL_MACHINE, key + "\\IniEntries", "Entry1"),
              "C:\\WINDOWS\\Sample.ini;Sample;Folder");
    EXPECT_EQ(RegValue(pf::HKEY_LOCAL_MACHINE, key + "\\RegistryValues", "Entry1"),
              "4;\\Software\\Vantrell Samples\\Sample Application;Version");
  }

  // Nothing is left of the run: the loader's folder and the batch are gone, and so is the
  // installation record with its parent keys.
  void ExpectNothingLeftOfTheRun() {
    EXPECT_TRUE(TempFolderCleaned()) << ::testing::PrintToString(TempEntries());
    EXPECT_FALSE(KeyExists(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrell"));
    EXPECT_TRUE(pf::PendingRunOnceCommands().empty());
  }

  std::string uiLog_, loader_, program_;
  const std::string project_ = "C:\\P\\sample.vtp";
};

class InstallRoadLayouts : public InstallRoad, public ::testing::WithParamInterface<Layout> {};

TEST_P(InstallRoadLayouts, AnUnattendedRunInstallsWhatTheProjectSaysAndCleansUp) {
  MakeProject();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string setup = Build(GetParam(), "dist");
  ASSERT_EQ(RunSetup(setup), 0);
  const std::string boxes = Boxes();
  EXPECT_NE(boxes.find("Sample Application has been installed."), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("MB_ICONERROR"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("There was an error"), std::string::npos) << boxes;
  ExpectNothingLeftOfTheRun();
  ExpectInstalledFiles(kDest);
  ExpectInstalledKinds(kDest);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, InstallRoadLayouts,
                         ::testing::Values(Layout::kSelfExtracting, Layout::kSeparate),
                         [](const auto& info) {
                           return info.param == Layout::kSeparate ? "Separate" : "SelfExtracting";
                         });

TEST_F(InstallRoad, AFileInUseIsReplacedAtTheRestartAndTheResumeCompletesIt) {
  MakeProject();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string setup = Build(Layout::kSelfExtracting, "dist");
  const std::string held = std::string(kDest) + "\\readme.txt";
  machine().WriteFile(held, "an older copy, in use");
  {
    testing::HolderProcess holder(kBin + "/vantrell-file-holder", {held, "r", "r"});
    ASSERT_EQ(holder.Status(), "ready");
    ASSERT_EQ(RunSetup(setup), 0);
    const std::string boxes = Boxes();
    EXPECT_EQ(boxes.find("MB_ICONERROR"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("The installation is completed when Windows restarts."),
              std::string::npos)
        << boxes;
    EXPECT_EQ(boxes.find("has been installed"), std::string::npos) << boxes;
    EXPECT_EQ(machine().ReadFile(held), "an older copy, in use");
    pf::RebootRequest reboot;
    EXPECT_TRUE(pf::GetRebootRequest(&reboot));
    const auto commands = pf::PendingRunOnceCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].name, "VantrellUnfinished");
    EXPECT_NE(commands[0].command.find("\" -r \"-esetup.exe\""), std::string::npos)
        << commands[0].command;
    // The record stays for the resume, and so does the loader's folder it runs from.
    EXPECT_TRUE(KeyExists(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrell\\Install"));
    EXPECT_FALSE(TempEntries().empty());
  }
  const HostRun restart = Machine("restart");
  ASSERT_EQ(restart.exitCode, 0) << restart.output;
  EXPECT_NE(restart.output.find("VantrellUnfinished"), std::string::npos) << restart.output;
  ExpectNothingLeftOfTheRun();
  ExpectInstalledFiles(kDest);  // the held file too: its bytes, date and attributes
  ExpectInstalledKinds(kDest);
}

// A person at a terminal: the loader shares it with the installation program and keeps it until
// the program is done with its questions; its end (the session leader's) must not end the program
// or the clean-up batch.
TEST_F(InstallRoad, AnInteractiveRunOnATerminalAsksAndInstalls) {
  MakeProject();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string setup = Build(Layout::kSelfExtracting, "dist");
  testing::TerminalRun run(setup, {}, {"VANTRELL_UI_LOG="});
  ASSERT_TRUE(run.Await("Welcome to the installation of Sample Application 1.0")) << run.Seen();
  ASSERT_TRUE(run.Await("[OK]/Cancel? ")) << run.Seen();
  run.Type("");
  ASSERT_TRUE(run.Await("Install Sample Application into this folder: [")) << run.Seen();
  ASSERT_TRUE(run.Await("] ")) << run.Seen();
  run.Type("C:\\Tools\\Sample");
  ASSERT_TRUE(run.Await("Install Documentation?")) << run.Seen();
  ASSERT_TRUE(run.Await("[Yes]/No? ")) << run.Seen();
  run.Type("y");
  ASSERT_TRUE(run.Await("Install Documentation into this folder: [C:\\Tools\\Sample\\Docs] "))
      << run.Seen();
  run.Type("");
  EXPECT_EQ(run.Wait(), 0) << run.Seen();
  EXPECT_NE(run.Seen().find("Sample Application has been installed."), std::string::npos)
      << run.Seen();
  ExpectNothingLeftOfTheRun();
  ExpectInstalledFiles("C:\\Tools\\Sample");
  ExpectInstalledKinds("C:\\Tools\\Sample");
}

// Leaving at the welcome installs nothing and leaves nothing of the loader's unpacking behind.
TEST_F(InstallRoad, CancelAtTheWelcomeLeavesNothingBehind) {
  MakeProject();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string setup = Build(Layout::kSeparate, "dist");
  testing::TerminalRun run(setup, {}, {"VANTRELL_UI_LOG="});
  ASSERT_TRUE(run.Await("[OK]/Cancel? ")) << run.Seen();
  run.Type("c");
  run.Wait();
  EXPECT_EQ(run.Seen().find("has been installed"), std::string::npos) << run.Seen();
  ExpectNothingLeftOfTheRun();
  EXPECT_FALSE(fs::exists(machine().HostPath(kDest)));
  EXPECT_FALSE(KeyExists(pf::HKEY_LOCAL_MACHINE, kUninstall));
}

// `setup.exe *TODISK` at a terminal: one prompt per disk change, answered after putting the disk
// in with the machine tool, and the disks in the layout of a floppy distribution.
TEST_F(InstallRoad, ToDiskCopiesTheDistributionOntoFloppiesAtATerminal) {
  // A file that does not compress, so that the main archive needs a second disk.
  machine().WriteFile("C:\\SRC\\app\\program\\data.bin", testing::build::Noise(600000, 3));
  MakeProject();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string setup = Build(Layout::kSelfExtracting, "dist");
  const std::string presetup = machine().ReadFile("C:\\OUT\\dist\\setup.1");
  const uintmax_t loaderSize = fs::file_size(loader_);
  // Disk 1 takes the loader, setup.1 and the first part of files.1.
  const uintmax_t capacity = loaderSize + presetup.size() + 300000;
  machine().WriteMachineIni("[Drives]\nA=floppy\nC=drives/c\nZ=/\n[Capacity]\nA=" +
                            std::to_string(capacity) + "\n");
  ASSERT_EQ(Machine("insert-disk 1").exitCode, 0);

  testing::TerminalRun run(setup, {"*TODISK"}, {"VANTRELL_UI_LOG="});
  std::vector<int> prompts;
  for (int i = 0; i < 4 && run.Await("Please insert disk ", 60); ++i) {
    ASSERT_TRUE(run.Await("Cancel? ")) << run.Seen();
    const size_t at = run.Seen().rfind("Please insert disk ") + 19;
    const int disk = std::stoi(run.Seen().substr(at));
    prompts.push_back(disk);
    ASSERT_EQ(Machine("insert-disk " + std::to_string(disk)).exitCode, 0);
    run.Type("");
  }
  EXPECT_EQ(run.Wait(), 0) << run.Seen();
  // The second disk for the rest of files.1, then the first again for the archive's table.
  EXPECT_EQ(prompts, (std::vector<int>{2, 1})) << run.Seen();
  EXPECT_EQ(run.Seen().find("Cannot"), std::string::npos) << run.Seen();

  const fs::path floppy = fs::path(machine().Directory()) / "floppy";
  std::map<std::string, uintmax_t> disks;
  for (int d = 1; d <= 2; ++d)
    for (const auto& e : fs::directory_iterator(floppy / ("disk" + std::to_string(d))))
      disks["disk" + std::to_string(d) + "/" + e.path().filename().string()] = e.file_size();
  EXPECT_EQ(disks.size(), 4u) << ::testing::PrintToString(disks);
  EXPECT_TRUE(disks.count("disk1/files.1") && disks.count("disk2/files.2"))
      << ::testing::PrintToString(disks);
  EXPECT_EQ(HostBytes(floppy / "disk1" / "setup.1"), presetup);
  const std::string floppySetup = HostBytes(floppy / "disk1" / "setup.exe");
  EXPECT_FALSE(dist::ReadTrailer(floppySetup).SelfExtracting());
  EXPECT_EQ(floppySetup.size(), loaderSize + 56);
  // A copy of files, not an installation: the machine holds no installation record.
  EXPECT_FALSE(KeyExists(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrell\\Install\\Install0"));
}

}  // namespace
}  // namespace vantrell

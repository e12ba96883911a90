// The sample project installed from its built setup.exe and removed again by the uninstaller the
// installation kept, on a scratch machine: the machine is back as it was (files, folders,
// registry, links, the INI file), except for a file another product shares, which stays with its
// count lowered by one, and a file changed after the installation, which stays and is reported.
// A damaged uninstall entry removes nothing; a changed byte in files.1 installs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "support/UiLog.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
using testing::HostRun;
using testing::RunHost;
using testing::ShellQuote;

const std::string kBin = VANTRELL_BIN_DIR;
const char kKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample Application";
const char kShared[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char kDest[] = "C:\\Program Files\\Sample Application";

class UninstallE2E : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Machine("init").exitCode, 0);
    ASSERT_EQ(Machine("devkit").exitCode, 0);
    const fs::path src = machine().HostPath("C:\\") + "/SRC";
    fs::create_directories(src);
    fs::copy(fs::path(VANTRELL_SOURCE_DIR) / "samples" / "app", src / "app",
             fs::copy_options::recursive);
    const std::vector<std::string> commands = {
        "new --product 'Sample Application' --company 'Vantrell Samples' --version 1.0",
        "add-folder 'C:\\SRC\\app\\program'",
        "add-ini --file 'C:\\WINDOWS\\Sample.ini' --section Sample --key Folder --value installed",
        "add-registry --key 'HKLM\\Software\\Vantrell Samples\\Sample Application' --name "
        "Version --value 1.0",
        "add-link --name 'Sample Application' --target 'bin\\sample.sh' --menu-folder 'Sample "
        "Application'",
        "add-link --name 'Sample Application' --target 'bin\\sample.sh' --desktop",
    };
    for (const std::string& c : commands) {
      const size_t blank = c.find(' ');
      const HostRun r = RunHost(kBin + "/vantrell-project " + c.substr(0, blank) + " 'C:\\P\\s.vtp'" +
                                c.substr(blank));
      ASSERT_EQ(r.exitCode, 0) << c << "\n" << r.output;
    }
    const HostRun b = RunHost(kBin + "/vantrell-project build 'C:\\P\\s.vtp' --out 'C:\\OUT'");
    ASSERT_EQ(b.exitCode, 0) << b.output;
    setup_ = machine().HostPath("C:\\OUT\\setup.exe");
    fs::permissions(setup_, fs::perms::owner_exec, fs::perm_options::add);
    // The shell's folders and the system's keys, as every Windows has them.
    for (const char* folder : {"C:\\WINDOWS\\Desktop", "C:\\WINDOWS\\Startmen\\Programs"})
      fs::create_directories(machine().HostPath("C:\\") + "/" + HostRelative(folder));
    ASSERT_EQ(Machine("reg set 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' "
                      "Marker REG_SZ x").exitCode, 0);
    ASSERT_EQ(Machine("reg delete 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' "
                      "Marker").exitCode, 0);
  }
  static std::string HostRelative(std::string path) {
    path = path.substr(3);
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  }

  HostRun Machine(const std::string& args) { return RunHost(kBin + "/vantrell-machine " + args); }
  std::string Registry() { return Machine("reg export HKLM -").output; }
  // Every file and folder of drive C: but the build's and the sources'.
  std::set<std::string> Files() {
    std::set<std::string> found;
    const fs::path root = machine().HostPath("C:\\");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string relative = fs::relative(e.path(), root).string();
      const std::string top = relative.substr(0, relative.find('/'));
      if (top == "OUT" || top == "SRC" || top == "P" || relative.rfind("WINDOWS/TEMP", 0) == 0)
        continue;
      found.insert(relative);
    }
    return found;
  }
  int Run(const std::string& program, const std::string& args) {
    fs::remove(uiLog_);
    return RunHost("VANTRELL_UI_LOG=" + ShellQuote(uiLog_) + " VANTRELL_DECISION_LOG=" +
                   ShellQuote(decisions_) + " " + ShellQuote(program) + " " + args)
        .exitCode;
  }
  std::vector<testing::UiBox> Boxes() { return testing::ReadUiLog(uiLog_); }
  // The uninstaller as the uninstall entry names it.
  int Uninstall() {
    const std::string program = machine().HostPath("C:\\WINDOWS\\Uninstall Sample Application.exe");
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    return Run(program, "'*UNINSTALL' 'Sample Application'");
  }

  std::string setup_;
  const std::string uiLog_ = machine().Directory() + "/ui.log";
  const std::string decisions_ = machine().Directory() + "/decisions.log";
  // The decision log's lines as "activity event file" (file: the line's "file", if any).
  std::vector<std::string> Decisions() {
    std::vector<std::string> lines;
    std::ifstream in(decisions_);
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      lines.push_back(j.value("activity", "") + " " + j.value("event", "") +
                      (j.contains("file") ? " " + j["file"].get<std::string>() : ""));
    }
    return lines;
  }
};

TEST_F(UninstallE2E, TheMachineIsBackAsBeforeButForASharedAndAChangedFile) {
  const std::set<std::string> filesBefore = Files();
  const std::string registryBefore = Registry();
  ASSERT_EQ(Run(setup_, ""), 0);
  ASSERT_TRUE(machine().ReadFile("C:\\WINDOWS\\Sample.ini").find("Folder=installed") !=
              std::string::npos);
  const HostRun entry = Machine(std::string("reg query '") + kKey + "'");
  EXPECT_NE(entry.output.find("*UNINSTALL \\\"Sample Application\\\""), std::string::npos)
      << entry.output;

  // A second product shares sample.sh meanwhile; the person using it changes settings.ini.
  const std::string shared = std::string(kDest) + "\\bin\\sample.sh";
  ASSERT_EQ(Machine(std::string("reg set '") + kShared + "' '" + shared + "' REG_DWORD 2").exitCode, 0);
  const std::string changed = std::string(kDest) + "\\config\\settings.ini";
  machine().WriteFile(changed, machine().ReadFile(changed) + "mine=1\n");

  ASSERT_EQ(Uninstall(), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Remove Sample Application and all of its components?");
  EXPECT_NE(boxes[1].text.find("Kept, as they were changed after the installation:\n  " + changed),
            std::string::npos) << boxes[1].text;
  EXPECT_NE(boxes[1].text.find("Kept, as other programs still use them:\n  " + shared),
            std::string::npos) << boxes[1].text;
  // The decision log of both: what the run decided for each file, and what the uninstall did.
  const std::vector<std::string> decisions = Decisions();
  const auto logged = [&](const std::string& line) {
    return std::find(decisions.begin(), decisions.end(), line) != decisions.end();
  };
  EXPECT_TRUE(logged("run integrity"));
  EXPECT_TRUE(logged("run overwrite " + std::string(kDest) + "\\readme.txt"));
  EXPECT_TRUE(logged("run finished"));
  EXPECT_TRUE(logged("uninstall kept " + changed));
  EXPECT_TRUE(logged("uninstall shared count " + shared));
  EXPECT_TRUE(logged("uninstall deleted " + std::string(kDest) + "\\readme.txt"));
  EXPECT_TRUE(logged("uninstall finished")) << ::testing::PrintToString(decisions);
  // The uninstaller itself is in use until it ends: it goes at the restart.
  ASSERT_EQ(Machine("restart").exitCode, 0);

  std::set<std::string> expected = filesBefore;
  for (const char* kept : {"Program Files/Sample Application", "Program Files/Sample Application/bin",
                           "Program Files/Sample Application/bin/sample.sh",
                           "Program Files/Sample Application/config",
                           "Program Files/Sample Application/config/settings.ini"})
    expected.insert(kept);
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(machine().ReadFile(changed).find("mine=1"), machine().ReadFile(changed).size() - 7);
  // The registry holds what it held, and the shared count lowered by one. (The keys of the
  // system's pending renames, which the restart used for the uninstaller, are the system's.)
  const auto lines = [](const std::string& text) {
    std::set<std::string> set;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
      set.insert(text.substr(from, at - from + (text[at - 1] == '\r' ? -1 : 0)));
    return set;
  };
  const std::set<std::string> before = lines(registryBefore), after = lines(Registry());
  std::set<std::string> added, removed;
  for (const std::string& l : after)
    if (!before.count(l) && l.find("HKEY_LOCAL_MACHINE\\SYSTEM") == std::string::npos) added.insert(l);
  for (const std::string& l : before)
    if (!after.count(l)) removed.insert(l);
  EXPECT_EQ(added, (std::set<std::string>{
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs]",
                       "\"C:\\\\Program Files\\\\Sample Application\\\\bin\\\\sample.sh\"=dword:00000001"}));
  EXPECT_TRUE(removed.empty()) << ::testing::PrintToString(removed);
}

// Nothing is removed on the word of a damaged entry.
TEST_F(UninstallE2E, ADamagedEntryRemovesNothing) {
  ASSERT_EQ(Run(setup_, ""), 0);
  const std::set<std::string> installed = Files();
  struct Damage {
    const char* value;
    const char* named;
  } damages[] = {
      {"Files' Entries REG_SZ three", "its Entries \"three\" is not a number"},
      {"Files' Entries REG_SZ 9", "its value File4 is missing"},
      {"Files' File1 REG_SZ 'C:\\Program Files\\..\\WINDOWS\\x'", "is not a plain path"},
      {"Files' File1 REG_SZ 'Q:\\app\\x.dll'", "lies on a drive this machine does not have"},
      {"ShellLinks' Entry1 REG_SZ 'C:\\WINDOWS'", "is a folder of the system"},
  };
  const std::string saved = machine().Directory() + "/registry.reg";
  ASSERT_EQ(Machine("reg export HKLM " + ShellQuote(saved)).exitCode, 0);
  for (const Damage& d : damages) {
    ASSERT_EQ(Machine(std::string("reg set '") + kKey + "\\" + d.value).exitCode, 0) << d.value;
    EXPECT_EQ(Uninstall(), 1) << d.value;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << d.value;
    EXPECT_TRUE(boxes[0].IsError());
    EXPECT_EQ(boxes[0].text.rfind("The uninstall entry \\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                  "Uninstall\\Sample Application\\", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(d.named), std::string::npos) << boxes[0].text;
    EXPECT_EQ(Files(), installed) << d.value;
    ASSERT_EQ(Machine("reg import " + ShellQuote(saved)).exitCode, 0);
  }
}

TEST_F(UninstallE2E, AChangedByteInFilesOneInstallsNothing) {
  const std::set<std::string> before = Files();
  const std::string main = machine().ReadFile("C:\\OUT\\files.1");
  std::string exe = machine().ReadFile("C:\\OUT\\setup.exe");
  // The same byte inside the self-extracting setup.exe: its files.1 ends 56 bytes before its end.
  exe[exe.size() - 56 - main.size() + main.size() / 2] ^= 0x01;
  machine().WriteFile("C:\\OUT\\setup.exe", exe);
  Run(setup_, "");
  bool named = false;
  for (const auto& b : Boxes())
    named = named || (b.IsError() && b.text.rfind("The distribution file files.1 has been changed", 0) == 0);
  EXPECT_TRUE(named);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Machine("reg query 'HKLM\\SOFTWARE\\Vantrell'").exitCode, 1);
}

}  // namespace
}  // namespace vantrell

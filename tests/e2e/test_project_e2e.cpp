// vantrell-project on a scratch machine, as a person uses it: a project made from a nested folder
// of 200 files, checked, and built in both layouts by its own installation program; every file of
// the build directories checked by the tests' own reader of the formats, and the loader started on
// the built setup.exe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/BuildTestTarget.h"
#include "support/DistributionReader.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace dist = testing::distribution;
using testing::build::Noise;

using testing::ReadHostFile;

struct Result {
  int code = -1;
  std::string output;
};

class ProjectE2E : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    machine().SetEnv("VANTRELL_UI_LOG", machine().Directory() + "/ui.log");
    machine().SetEnv("VANTRELL_ANSWER", "ok");
    ASSERT_EQ(Run(VANTRELL_BIN_DIR "/vantrell-machine devkit").code, 0);
    // The installation programs are made from a copy of vantrell-install without its debugging
    // information: packing tens of megabytes of it at the best compression would be most of the
    // test's time.
    program_ = machine().Directory() + "/vantrell-install";
    if (Run("objcopy --strip-debug " VANTRELL_BIN_DIR "/vantrell-install '" + program_ + "'").code)
      program_ = VANTRELL_BIN_DIR "/vantrell-install";
    for (int i = 0; i < 200; ++i) {
      const std::string path = "C:\\SRC\\app\\d" + std::to_string(i % 4) + "\\s" +
                               std::to_string(i % 3) + "\\file" + std::to_string(i) + ".dat";
      machine().WriteFile(path, i % 19 == 0 ? "" : Noise(50 + 41 * i, i));
      sources_.push_back(path);
    }
  }

  // Runs a command line of the host shell, output and errors captured.
  Result Run(const std::string& command) {
    Result r;
    const std::string log = machine().Directory() + "/run.out";
    r.code = WEXITSTATUS(std::system((command + " >" + log + " 2>&1").c_str()));
    r.output = ReadHostFile(log);
    return r;
  }
  Result Project(const std::string& args) {
    return Run(std::string(VANTRELL_BIN_DIR "/vantrell-project ") + args);
  }
  std::string Host(const std::string& windowsPath) { return machine().HostPath(windowsPath); }

  void CheckBuild(const std::string& dir, bool self) {
    const std::string exe = machine().ReadFile(dir + "\\setup.exe");
    EXPECT_EQ(dist::ReadTrailer(exe).SelfExtracting(), self);
    const auto presetup = dist::ReadArchive(machine().ReadFile(dir + "\\setup.1"));
    ASSERT_EQ(presetup.size(), 2u);
    EXPECT_EQ(presetup[0].BaseName(), "demo.exe");
    EXPECT_EQ(presetup[1].BaseName(), "files.sha");
    const auto main = dist::ReadArchive(machine().ReadFile(dir + "\\files.1"));
    ASSERT_EQ(main.size(), sources_.size());
    std::map<std::string, std::string> packed;
    for (const auto& m : main) packed[m.name] = m.data;
    for (const std::string& s : sources_) EXPECT_EQ(packed[s], machine().ReadFile(s)) << s;
  }

  std::string Build(const std::string& args) { return args + " --program '" + program_ + "'"; }

  std::vector<std::string> sources_;
  std::string program_;

  // A project of the 200 files, set up as a person would with the tool.
  void MakeProject() {
    ASSERT_EQ(Project("new 'C:\\P\\demo.vtp' --product Demo --company Acme").code, 0);
    ASSERT_EQ(Project("add-folder 'C:\\P\\demo.vtp' 'C:\\SRC\\app'").code, 0);
    ASSERT_EQ(Project("set 'C:\\P\\demo.vtp' --net-location http://dist.example/demo "
                      "--distribute-type 2").code, 0);
    const Result check = Project("check 'C:\\P\\demo.vtp'");
    ASSERT_EQ(check.code, 0) << check.output;
  }
};

// Each layout is a test of its own: packing the installation program is most of a build's time.
TEST_F(ProjectE2E, SelfExtractingBuildOfANestedFolderStartsTheInstallationProgram) {
  MakeProject();
  if (HasFatalFailure()) return;
  const Result list = Project("list 'C:\\P\\demo.vtp'");
  EXPECT_NE(list.output.find("file199.dat"), std::string::npos) << list.output;
  // The project is text a person can read.
  EXPECT_NE(machine().ReadFile("C:\\P\\demo.vtp").find("object Install1: TInstall"),
            std::string::npos);

  const Result self = Project(Build("build 'C:\\P\\demo.vtp' --out 'C:\\OUT\\self'"));
  ASSERT_EQ(self.code, 0) << self.output;
  EXPECT_NE(self.output.find("self-extracting"), std::string::npos) << self.output;
  CheckBuild("C:\\OUT\\self", true);

  // The remote file list lies beside the files for the net location and lists every packed file.
  std::string fileList;
  for (const auto& e : fs::recursive_directory_iterator(Host("C:\\OUT\\self")))
    if (e.path().filename() == "filelist.lst") fileList = e.path().string();
  ASSERT_FALSE(fileList.empty());
  const auto records = dist::ReadFileList(ReadHostFile(fileList));
  ASSERT_EQ(records.size(), sources_.size());
  EXPECT_EQ(records[0].name.rfind("IF", 0), 0u);

  // The loader on the built setup.exe unpacks the installation program and starts it: what
  // the person then meets are the installation program's boxes, not the loader's error.
  fs::remove(machine().Directory() + "/ui.log");
  fs::permissions(Host("C:\\OUT\\self\\setup.exe"), fs::perms::owner_exec,
                  fs::perm_options::add);
  Run("'" + Host("C:\\OUT\\self\\setup.exe") + "'");
  const std::string boxes = ReadHostFile(machine().Directory() + "/ui.log");
  EXPECT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.find("There was an error when trying to load the installation program"),
            std::string::npos)
      << boxes;
}

// Without --program the project's installation program is made from the build's copy without
// debugging information: that program goes into every setup.1 and stays as the uninstaller.
TEST_F(ProjectE2E, TheDefaultInstallationProgramCarriesNoDebuggingInformation) {
  ASSERT_EQ(Project("new 'C:\\P\\demo.vtp' --product Demo").code, 0);
  ASSERT_EQ(Project("add-file 'C:\\P\\demo.vtp' '" + sources_[1] + "'").code, 0);
  const Result built = Project("build 'C:\\P\\demo.vtp' --layout separate --out 'C:\\OUT'");
  ASSERT_EQ(built.code, 0) << built.output;
  const std::string program = machine().ReadFile("C:\\P\\demo.program\\demo.exe");
  EXPECT_EQ(program.find(".debug_info"), std::string::npos);
  EXPECT_LT(program.size(), fs::file_size(VANTRELL_BIN_DIR "/vantrell-install"));
  EXPECT_EQ(dist::ReadArchive(machine().ReadFile("C:\\OUT\\setup.1"))[0].data, program);
}

TEST_F(ProjectE2E, SeparateFilesBuildOfANestedFolder) {
  MakeProject();
  if (HasFatalFailure()) return;
  const Result separate =
      Project(Build("build 'C:\\P\\demo.vtp' --layout separate --out 'C:\\OUT\\sep'"));
  ASSERT_EQ(separate.code, 0) << separate.output;
  CheckBuild("C:\\OUT\\sep", false);
}

TEST_F(ProjectE2E, ClearErrorsAndExitCodes) {
  const Result usage = Project("new");
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(Project("--help").code, 0);
  EXPECT_EQ(Project("build --help").code, 0);
  ASSERT_EQ(Project("new 'C:\\P\\demo.vtp' --product Demo").code, 0);
  EXPECT_EQ(Project("new 'C:\\P\\demo.vtp' --product Demo").code, 1);
  ASSERT_EQ(Project("add-file 'C:\\P\\demo.vtp' 'C:\\SRC\\app\\d0\\s0\\file0.dat'").code, 0);
  // A source that vanished since it was added is named by the check, and stops the build.
  fs::remove(Host("C:\\SRC\\app\\d0\\s0\\file0.dat"));
  const Result check = Project("check 'C:\\P\\demo.vtp'");
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.output.find("file0.dat"), std::string::npos) << check.output;
  EXPECT_EQ(Project(Build("build 'C:\\P\\demo.vtp' --out 'C:\\OUT'")).code, 1);
  EXPECT_FALSE(fs::exists(Host("C:\\") + "/OUT/setup.exe"));
  // A damaged project names its line.
  machine().WriteFile("C:\\P\\bad.vtp", "object ProjectForm: TForm\n  object X: TNoSuchThing\n");
  const Result bad = Project("list 'C:\\P\\bad.vtp'");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.output.find("line 2"), std::string::npos) << bad.output;
  // A build on a machine that is no development machine says which command makes it one, in
  // both layouts; a build that failed for another reason does not.
  EXPECT_EQ(Project(Build("build 'C:\\P\\demo.vtp' --out 'C:\\OUT'")).output.find("devkit"),
            std::string::npos);
  fs::remove_all(Host("C:\\Vantrell"));
  ASSERT_EQ(Project("new 'C:\\P\\two.vtp' --product Two").code, 0);
  ASSERT_EQ(Project("add-file 'C:\\P\\two.vtp' 'C:\\SRC\\app\\d1\\s1\\file1.dat'").code, 0);
  for (const char* layout : {"self", "separate"}) {
    const Result r =
        Project(Build(std::string("build 'C:\\P\\two.vtp' --out 'C:\\OUT2' --layout ") + layout));
    EXPECT_EQ(r.code, 1) << layout;
    EXPECT_NE(r.output.find("'vantrell-machine devkit' makes it one"), std::string::npos)
        << layout << "\n" << r.output;
  }
}

// INI entries, registry values and shell links: added by their commands, stored as readable
// properties, listed under their containers, and read back by the installation program.
TEST_F(ProjectE2E, InstallerKindsAreStoredListedAndReadByTheInstallationProgram) {
  const std::string p = "'C:\\P\\kinds.vtp'";
  machine().WriteFile("C:\\SRC\\demo.exe", "program");
  ASSERT_EQ(Project("new " + p + " --product Demo").code, 0);
  ASSERT_EQ(Project("add-file " + p + " 'C:\\SRC\\demo.exe'").code, 0);
  ASSERT_EQ(Project("add-group " + p + " Extras").code, 0);
  const char* commands[] = {
      "add-ini %s --file demo.ini --section Options --key Colour --value blue",
      "add-registry %s --key 'HKCU\\Software\\Demo' --name Path --value 'C:\\Demo'",
      "add-registry %s --key 'HKEY_LOCAL_MACHINE\\Software\\Demo' --name Count --value 0x10 "
      "--type integer --into Extras",
      "add-link %s --name Demo --target demo.exe --args /quiet --menu-folder 'Demo Suite'",
      "add-link %s --name Demo --target demo.exe --desktop --icon demo.ico --icon-index 2",
  };
  for (const char* c : commands) {
    std::string command = c;
    command.replace(command.find("%s"), 2, p);
    const Result r = Project(command);
    EXPECT_EQ(r.code, 0) << command << "\n" << r.output;
  }
  const std::string text = machine().ReadFile("C:\\P\\kinds.vtp");
  for (const char* stored :
       {"object IniColour: TInstallIniEntry", "RootKey = rrCurrentUser",
        "RootKey = rrLocalMachine", "ValueType = rvInteger", "Container = Extras",
        "MenuFolder = 'Demo Suite'", "object LinkDemo1: TInstallDesktopLink", "IconIndex = 2"})
    EXPECT_NE(text.find(stored), std::string::npos) << stored << "\n" << text;

  const Result list = Project("list " + p);
  for (const char* line :
       {"  IniColour  INI <psContainerDestDir>\\demo.ini [Options] Colour=blue",
        "  RegPath  registry HKEY_CURRENT_USER\\Software\\Demo Path = \"C:\\Demo\"",
        "    RegCount  registry HKEY_LOCAL_MACHINE\\Software\\Demo Count = 0x10 (integer)",
        "  LinkDemo  link \"Demo\" in the programs menu\\Demo Suite -> "
        "<psContainerDestDir>\\demo.exe /quiet",
        "  LinkDemo1  link \"Demo\" on the desktop -> <psContainerDestDir>\\demo.exe"})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;
  const Result check = Project("check " + p);
  EXPECT_EQ(check.code, 0) << check.output;
  // A kind moves between groups as a file does; the install component's folder is its own.
  EXPECT_EQ(Project("move " + p + " IniColour Extras").code, 0);
  EXPECT_NE(Project("list " + p).output.find("    IniColour  INI"), std::string::npos);
  EXPECT_EQ(Project("move " + p + " psSystem Extras").code, 1);

  // The generic installation program knows every class the project names: what it shows is its
  // own welcome, not a refused form (left there: the project has no distribution to install).
  fs::remove(machine().Directory() + "/ui.log");
  machine().SetEnv("VANTRELL_ANSWER", "cancel");
  machine().SetEnv("VANTRELL_INSTALL_FORM", Host("C:\\P\\kinds.vtp"));
  Run(VANTRELL_BIN_DIR "/vantrell-install </dev/null");
  const std::string boxes = ReadHostFile(machine().Directory() + "/ui.log");
  EXPECT_NE(boxes.find("Welcome to the installation of Demo"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("cannot start"), std::string::npos) << boxes;
}

TEST_F(ProjectE2E, InstallerKindsRefuseWrongArgumentsAndTheCheckFindsSlips) {
  const std::string p = "'C:\\P\\kinds.vtp'";
  machine().WriteFile("C:\\SRC\\demo.exe", "program");
  ASSERT_EQ(Project("new " + p + " --product Demo").code, 0);
  ASSERT_EQ(Project("add-file " + p + " 'C:\\SRC\\demo.exe'").code, 0);
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"add-registry %s --key 'HKXX\\Software' --name A --value 1", 2, "HKXX is not a registry root"},
      {"add-registry %s --key 'HKPD\\Counters' --name A --value 1", 2, "HKPD is not a registry root"},
      {"add-registry %s --key HKLM --name A --value 1", 2, "names no key"},
      {"add-registry %s --key 'HKLM\\S' --name A --value ten --type integer", 2,
       "ten is not a 32-bit integer"},
      {"add-registry %s --key 'HKLM\\S' --name A --value 4294967296 --type integer", 2,
       "not a 32-bit integer"},
      {"add-registry %s --key 'HKLM\\S' --name A --value 1 --type binary", 2, "string or integer"},
      {"add-registry %s --key 'HKLM\\S' --value 1", 2, "--name is required"},
      {"add-ini %s --file demo.ini --section '' --key K --value V", 2, "cannot be empty"},
      {"add-ini %s --file demo.ini --section S --key K --value V --into NoGroup", 1,
       "no group NoGroup"},
      {"add-link %s --name Demo", 2, "--target is required"},
      {"add-link %s --name 'a:b' --target demo.exe", 2, "not a file name"},
      {"add-link %s --name D --target demo.exe --desktop --menu-folder X", 2, "--menu-folder"},
      {"add-link %s --name D --target demo.exe --icon-index -1", 2, "--icon-index -1"},
      {"add-link --help", 0, "--target FILE"},
  };
  for (const Case& c : cases) {
    std::string command = c.args;
    if (const size_t at = command.find("%s"); at != std::string::npos) command.replace(at, 2, p);
    const Result r = Project(command);
    EXPECT_EQ(r.code, c.code) << command << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << command << "\n" << r.output;
  }
  // Nothing of the refused commands reached the project.
  EXPECT_EQ(Project("check " + p).code, 0);

  // Slips the check names: a link to a file the project does not install (an error for a
  // name in the destination, a warning for a full path, which the machine may have), and the
  // same INI entry or registry value written twice.
  for (const char* c : {"add-link %s --name Help --target help.txt",
                        "add-link %s --name Pad --target 'C:\\WINDOWS\\notepad.exe'",
                        "add-ini %s --file demo.ini --section S --key K --value 1",
                        "add-ini %s --file DEMO.INI --section S --key K --value 2",
                        "add-registry %s --key 'HKLM\\S' --name A --value 1",
                        "add-registry %s --key 'hklm\\s' --name A --value 2"}) {
    std::string command = c;
    command.replace(command.find("%s"), 2, p);
    ASSERT_EQ(Project(command).code, 0) << command;
  }
  const Result check = Project("check " + p);
  EXPECT_EQ(check.code, 1);
  for (const char* finding :
       {"LinkHelp (link Help): the target ", "help.txt is no file of the project",
        "warning: LinkPad (link Pad): the target C:\\WINDOWS\\notepad.exe is not installed",
        "IniK1 (INI DEMO.INI): writes [S] K of ", "as IniK does",
        "RegA1 (registry HKEY_LOCAL_MACHINE\\s): writes the value A of", "3 problems, 1 warning"})
    EXPECT_NE(check.output.find(finding), std::string::npos) << finding << "\n" << check.output;

  // A root the registry does not have is refused on the project's line.
  std::string text = machine().ReadFile("C:\\P\\kinds.vtp");
  text.replace(text.find("RootKey = rrLocalMachine"), 24, "RootKey = rrNoSuchRoot");
  machine().WriteFile("C:\\P\\kinds.vtp", text);
  const Result bad = Project("check " + p);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.output.find("line "), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace vantrell

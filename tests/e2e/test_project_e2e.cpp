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
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace dist = testing::distribution;
using testing::build::Noise;

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    r.output = ReadHost(log);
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
    ASSERT_EQ(presetup.size(), 1u);
    EXPECT_EQ(presetup[0].BaseName(), "demo.exe");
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
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the installation program is some 50 MB, and packing it at the best
    // compression takes most of a minute; the engine's own build tests run there instead.
    GTEST_SKIP() << "a build of the sanitized installation program takes too long";
#endif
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
  if (IsSkipped()) return;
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
  const auto records = dist::ReadFileList(ReadHost(fileList));
  ASSERT_EQ(records.size(), sources_.size());
  EXPECT_EQ(records[0].name.rfind("IF", 0), 0u);

  // The loader on the built setup.exe unpacks the installation program and starts it: what
  // the person then meets are the installation program's boxes, not the loader's error.
  fs::remove(machine().Directory() + "/ui.log");
  fs::permissions(Host("C:\\OUT\\self\\setup.exe"), fs::perms::owner_exec,
                  fs::perm_options::add);
  Run("'" + Host("C:\\OUT\\self\\setup.exe") + "'");
  const std::string boxes = ReadHost(machine().Directory() + "/ui.log");
  EXPECT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.find("There was an error when trying to load the installation program"),
            std::string::npos)
      << boxes;
}

TEST_F(ProjectE2E, SeparateFilesBuildOfANestedFolder) {
  MakeProject();
  if (IsSkipped()) return;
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
}

}  // namespace
}  // namespace vantrell

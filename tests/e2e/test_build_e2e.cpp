// A built distribution as a user meets it: the build of a nested folder of 200 files in both
// layouts, every file of the build directory checked by the tests' own reader of the formats,
// and the loader started on the built setup.exe, which unpacks the presetup archive and starts
// the installation program with the switches of its layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/BuildTestTarget.h"
#include "engine/DistributionBuild.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/DistributionReader.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace p = platform;
namespace dist = testing::distribution;
using testing::build::FakeTarget;
using testing::build::Noise;

using testing::ReadHostFile;

class BuildE2E : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    record_ = machine().Directory() + "/started.txt";
    machine().SetEnv("VANTRELL_UI_LOG", machine().Directory() + "/ui.log");
    machine().SetEnv("VANTRELL_TESTPROG_LOG", record_);
    machine().WriteFile("C:\\KIT\\VantrellLoadProgram.exe",
                        ReadHostFile(VANTRELL_BIN_DIR "/VantrellLoadProgram"));
    // The installation program records its arguments and the files beside it.
    machine().WriteFile("C:\\APP\\install.exe",
                        "#!/bin/sh\n"
                        "r=\"$VANTRELL_TESTPROG_LOG\"\n"
                        "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done;\n"
                        "  for f in \"$(dirname \"$0\")\"/*; do printf 'file=%s\\n' "
                        "\"$(basename \"$f\")\"; done; } > \"$r.tmp\"\n"
                        "mv \"$r.tmp\" \"$r\"\n");
    machine().WriteFile("C:\\APP\\readme.txt", "Read me first.\n");
    target_.presetup = {"C:\\APP\\readme.txt"};
    target_.projectFiles.clear();
    // 200 files in nested folders, some empty, some that do not compress.
    for (int i = 0; i < 200; ++i) {
      const std::string path = "C:\\PROJ\\d" + std::to_string(i % 5) + "\\sub" +
                               std::to_string(i % 3) + "\\file" + std::to_string(i) + ".dat";
      machine().WriteFile(path, i % 17 == 0 ? "" : Noise(100 + 37 * i, i));
      target_.projectFiles.push_back(path);
    }
  }

  // Checks every file of the build directory with the independent reader.
  void CheckBuild(const std::string& dir, bool self) {
    const std::string exe = machine().ReadFile(dir + "\\setup.exe");
    const dist::Trailer t = dist::ReadTrailer(exe);
    EXPECT_EQ(t.SelfExtracting(), self);
    const std::string loader = machine().ReadFile("C:\\KIT\\VantrellLoadProgram.exe");
    EXPECT_EQ(exe.compare(0, loader.size(), loader), 0);
    const auto presetup = dist::ReadArchive(machine().ReadFile(dir + "\\setup.1"));
    ASSERT_EQ(presetup.size(), 3u);
    EXPECT_EQ(presetup[0].BaseName(), "install.exe");
    EXPECT_EQ(presetup[1].BaseName(), "readme.txt");
    EXPECT_EQ(presetup[2].BaseName(), "files.sha");
    const auto main = dist::ReadArchive(machine().ReadFile(dir + "\\files.1"));
    ASSERT_EQ(main.size(), target_.projectFiles.size());
    for (size_t i = 0; i < main.size(); ++i) {
      EXPECT_EQ(main[i].name, target_.projectFiles[i]);
      EXPECT_EQ(main[i].data, machine().ReadFile(target_.projectFiles[i])) << i;
    }
    if (self) {
      EXPECT_EQ(exe.substr(t.presetupStart, t.presetupLast - t.presetupStart + 1),
                machine().ReadFile(dir + "\\setup.1"));
      EXPECT_EQ(exe.substr(t.mainStart, t.mainLast - t.mainStart + 1),
                machine().ReadFile(dir + "\\files.1"));
    } else {
      EXPECT_EQ(exe.size(), loader.size() + 56);
    }
  }

  // Starts setup.exe as a user would and answers what the installation program recorded.
  std::vector<std::string> RunSetup(const std::string& dir) {
    const std::string exe = dir + "\\setup.exe";
    fs::permissions(machine().HostPath(exe), fs::perms::owner_exec, fs::perm_options::add);
    fs::remove(record_);
    p::STARTUPINFO si;
    si.cb = sizeof si;
    p::PROCESS_INFORMATION pi;
    const std::string commandLine = "\"" + exe + "\"";
    if (!p::CreateProcess(exe.c_str(), commandLine.c_str(), nullptr, nullptr, false,
                          p::NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start " << exe;
      return {};
    }
    p::WaitForSingleObject(pi.hProcess, p::INFINITE);
    p::DWORD code = 1;
    p::GetExitCodeProcess(pi.hProcess, &code);
    p::CloseHandle(pi.hThread);
    p::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << ReadHostFile(machine().Directory() + "/ui.log");
    // The script counts as a console program: the loader does not wait for its end.
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) p::ProcessHost().sleep_ms(10);
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  FakeTarget target_;
  std::string record_;
};

TEST_F(BuildE2E, BothLayoutsBuildAndStartTheInstallationProgram) {
  BuildDistributables(target_, "C:\\APP\\install.exe", "C:\\OUT\\self", true);
  CheckBuild("C:\\OUT\\self", true);
  BuildDistributables(target_, "C:\\APP\\install.exe", "C:\\OUT\\separate", false);
  CheckBuild("C:\\OUT\\separate", false);

  // The self-extracting setup.exe needs nothing beside it.
  p::DeleteFile("C:\\OUT\\self\\setup.1");
  p::DeleteFile("C:\\OUT\\self\\files.1");
  EXPECT_EQ(RunSetup("C:\\OUT\\self"),
            (std::vector<std::string>{"arg=-c", "arg=-esetup.exe", "arg=-sC:\\OUT\\self",
                                      "file=files.sha", "file=install.exe", "file=readme.txt"}));
  EXPECT_EQ(RunSetup("C:\\OUT\\separate"),
            (std::vector<std::string>{"arg=-c", "arg=-sC:\\OUT\\separate", "file=files.sha",
                                      "file=install.exe", "file=readme.txt"}));
}

}  // namespace
}  // namespace vantrell

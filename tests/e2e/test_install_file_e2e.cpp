// End to end: one install file installed twice on a scratch machine, the second time while another
// process holds the first copy open, then the machine restarted. The new copy must replace the old
// one at the restart, and its attributes and its registration must come after the restart, not
// before (the resume is the small installation program's stand-in for the engine's).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "platform/Restart.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "system/routines_API.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

const std::string kBin = VANTRELL_BIN_DIR;
constexpr char kClassKey[] = "CLSID\\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}";

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

ProgramRun RunProgram(const std::string& commandLine) {
  ProgramRun run;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string HostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ServerValue(const std::string& subKey, const std::string& name) {
  pf::HKEY key = 0;
  if (pf::RegOpenKeyEx(pf::HKEY_CLASSES_ROOT, subKey, 0, pf::KEY_READ, &key) != 0) return "<no key>";
  std::string data;
  if (pf::RegQueryValueEx(key, name, nullptr, &data) != 0) data = "<no value>";
  pf::RegCloseKey(key);
  return data;
}

using InstallFileE2E = testing::ScratchMachineTest;

TEST_F(InstallFileE2E, AFileInUseIsReplacedAtTheRestartAndRegisteredAfterIt) {
  const std::string program = "'" + kBin + "/vantrell-test-install-file'";
  const std::string source = machine().HostPath("C:\\Src") + "/server.ocx";
  fs::create_directories(fs::path(source).parent_path());
  const std::string firstBytes = HostBytes(VANTRELL_TEST_SERVER);
  // The second copy is the same library with bytes after its image, which the loader ignores.
  const std::string secondBytes = firstBytes + std::string("second copy", 11);
  const std::string installed = GetSystemDir() + "\\server.ocx";

  machine().WriteFile("C:\\Src\\server.ocx", firstBytes);
  ASSERT_EQ(RunProgram(program + " pack").exitCode, 0);
  ProgramRun first = RunProgram(program + " install");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(machine().ReadFile(installed).size(), firstBytes.size());
  // The first copy registered at once; forget that, to see when the second one registers.
  pf::RegistryShutdown();
  ASSERT_EQ(RunProgram("'" + kBin + "/vantrell-machine' reg delete 'HKCR\\" + kClassKey + "'").exitCode, 0);

  machine().WriteFile("C:\\Src\\server.ocx", secondBytes);
  ASSERT_EQ(RunProgram(program + " pack").exitCode, 0);
  {
    testing::HolderProcess holder(kBin + "/vantrell-file-holder", {installed, "r", "r"});
    ASSERT_EQ(holder.Status(), "ready");
    ProgramRun second = RunProgram(program + " install");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(machine().ReadFile(installed).size(), firstBytes.size()) << "still the old copy";
    EXPECT_EQ(machine().ReadFile(GetSystemDir() + "\\server.1").size(), secondBytes.size());
    pf::RegistryShutdown();
    EXPECT_EQ(ServerValue(kClassKey, ""), "<no key>") << "no registration before the restart";
    const ProgramRun pending = RunProgram("'" + kBin + "/vantrell-machine' restart --pending");
    EXPECT_NE(pending.output.find("server.1"), std::string::npos) << pending.output;
    EXPECT_NE(pending.output.find("VantrellUnfinished"), std::string::npos) << pending.output;
  }

  const ProgramRun restart = RunProgram("'" + kBin + "/vantrell-machine' restart");
  ASSERT_EQ(restart.exitCode, 0) << restart.output;
  EXPECT_TRUE(machine().ReadFile(installed) == secondBytes) << "the new copy replaced the old one";
  EXPECT_FALSE(pf::FileExists(GetSystemDir() + "\\server.1"));
  EXPECT_EQ(pf::GetFileAttributes(installed), pf::FILE_ATTRIBUTE_HIDDEN | pf::FILE_ATTRIBUTE_ARCHIVE);
  pf::RegistryShutdown();
  EXPECT_EQ(ServerValue(std::string(kClassKey) + "\\InprocServer32", ""), installed);
  EXPECT_EQ(ServerValue(kClassKey, "Folder"), GetSystemDir());
  EXPECT_EQ(ServerValue(kClassKey, "Registrations"), std::string("\1\0\0\0", 4)) << "registered once";
  EXPECT_TRUE(pf::PendingRunOnceCommands().empty());
}

}  // namespace
}  // namespace vantrell

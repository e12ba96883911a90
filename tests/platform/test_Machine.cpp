// The machine directory: defaults, machine.ini, bad input, the floppy drive and the machine tool.
#include "platform/HostCalls.h"
#include "platform/Machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

namespace fs = std::filesystem;
using MachineTest = testing::ScratchMachineTest;

// Binary mode keeps the bytes as they are, so contents can be compared exactly. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The command goes through the shell, which joins the error output to the normal output, so
// callers can search both in one string. The exit status is dropped, so a test can judge a run by
// its text or by its effect on the machine.
std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST_F(MachineTest, NewMachineHasItsDefaults) {
  Machine& m = CurrentMachine();
  const MachineSettings& s = m.Settings();
  EXPECT_EQ(s.windows.platformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(s.windows.major, 5u);
  EXPECT_EQ(s.windows.minor, 0u);
  EXPECT_EQ(s.userLanguageId, 0x0409);
  EXPECT_GT(s.maximizedWidth, 0);
  // This has to be an ASSERT, because the next line dereferences the result of the same lookup.
  // The two lines also ask with a small and a capital letter, and both must find drive C:.
  ASSERT_NE(m.Drive('c'), nullptr);
  EXPECT_EQ(m.Drive('C')->hostFolder, machine().Directory() + "/drives/c");
  EXPECT_EQ(m.Drive('Z')->hostFolder, "/");
  EXPECT_EQ(m.FloppyDrive(), 'A');
  EXPECT_EQ(m.InsertedDisk(), 1);
  EXPECT_EQ(m.RegistryPath(), machine().Directory() + "/registry.db");
  EXPECT_EQ(m.WindowsDirectory(), "C:\\WINDOWS");
  EXPECT_EQ(m.SystemDirectory(), "C:\\WINDOWS\\SYSTEM32");
  EXPECT_EQ(m.TempDirectory(), "C:\\WINDOWS\\TEMP");
  // The names checked above could be right without the folders being there, so this asks for the
  // folders themselves, the root of the floppy included.
  for (const char* dir : {"C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS\\TEMP", "C:\\Program Files", "A:\\"})
    EXPECT_TRUE(DirectoryExists(dir)) << dir;
}

TEST_F(MachineTest, SettingsSurviveAReloadAndVersionPicksTheSystemFolder) {
  WindowsVersionSetting v;
  v.platformId = VER_PLATFORM_WIN32_WINDOWS;
  v.major = 4;
  v.minor = 10;
  v.build = 1998;
  // The blanks on both sides are there to be lost: the value goes out as " A " and is read back as
  // "A".
  v.csdVersion = " A ";
  CurrentMachine().SetWindowsVersion(v);
  // Dropping the loaded state makes the next CurrentMachine() read the settings back from disk, so
  // the checks below cannot pass on values that were merely held in memory.
  ResetPlatformState();
  const MachineSettings& s = CurrentMachine().Settings();
  EXPECT_EQ(s.windows.platformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(s.windows.minor, 10u);
  EXPECT_EQ(s.windows.build, 1998u);
  EXPECT_EQ(s.windows.csdVersion, "A") << "blanks around a value are not kept";
  // The 9x platform picks SYSTEM, where the NT default picks SYSTEM32. The folder must also exist
  // after the reload, although the new machine started out as NT.
  EXPECT_EQ(CurrentMachine().SystemDirectory(), "C:\\WINDOWS\\SYSTEM");
  EXPECT_TRUE(DirectoryExists("C:\\WINDOWS\\SYSTEM"));
}

TEST_F(MachineTest, BadMachineIniIsReportedWithItsLineAndNothingIsReset) {
  machine().WriteFile("C:\\keep.txt", "precious");
  const std::string ini = machine().Directory() + "/machine.ini";
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[Windows]\nMajor=5\nthis is not a setting\n", "machine.ini line 3: cannot read \"this is not a setting\""},
      {"[Windows\nMajor=5\n", "machine.ini line 1: section header"},
      {"[Windows]\nMajor=five\n", "machine.ini line 2: \"five\" is not a valid number for Major"},
      {"[Windows]\nPlatform=OS/2\n", "machine.ini line 2: Platform \"OS/2\" is neither NT nor 9x"},
      {"[Drives]\nC=drives/c\nD=/no/such/folder\n", "machine.ini line 3: drive D: maps to the missing folder /no/such/folder"},
      {"[Drives]\nC=drives/c\nCD=drives/c\n", "machine.ini line 3: \"CD\" is not a drive letter"},
      {"[Drives]\nC=drives/c\n[Capacity]\nC=-1\n", "machine.ini line 4: \"-1\" is not a valid number for C"},
      {"Major=5\n", "machine.ini line 1: \"Major=5\" stands before any [section]"},
      {"[Drives]\nD=drives/c\n", "machine.ini: the machine needs a drive C:"},
      {"[Drives]\nC=drives/c\nD=drives/../../\n", "machine.ini line 3: drive D: folder drives/../../ leads out of the machine directory"},
  };
  // The working text is kept so that it can be put back after the loop, since the cases overwrite
  // the file.
  const std::string good = Slurp(ini);
  for (const Case& c : cases) {
    { std::ofstream(ini, std::ios::binary | std::ios::trunc) << c.text; }
    // The reset comes after the new text is written and before the load, so that CurrentMachine()
    // reads this case's file and not a machine loaded earlier.
    ResetPlatformState();
    try {
      CurrentMachine();
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const MachineError& e) {
      // The error must name the full path of the file as well as the line, so the user can tell
      // which machine directory is meant.
      EXPECT_NE(std::string(e.what()).find(ini), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(ini), c.text) << "the file is left for the user to fix";
  }
  { std::ofstream(ini, std::ios::binary | std::ios::trunc) << good; }
  ResetPlatformState();
  CurrentMachine();
  // Ten failed loads lie between writing this file and reading it, so its content shows that the
  // drive was not set up afresh by one of them.
  EXPECT_EQ(machine().ReadFile("C:\\keep.txt"), "precious");
}

// A machine.ini that cannot be looked at is not one that is missing: it is never reset.
TEST_F(MachineTest, FailingLookAtMachineIniNeverResetsIt) {
  // A capacity of 12000 serves as a marker: if the file were replaced during a failed load, the
  // last check would not find this value again.
  machine().WriteMachineIni("[Drives]\nC=drives/c\nA=floppy\n[Capacity]\nA=12000\n");
  const std::string ini = machine().Directory() + "/machine.ini";
  const std::string before = Slurp(ini);
  for (FaultKind kind : {FaultKind::kStat, FaultKind::kOpen}) {
    ResetPlatformState();
    {
      // The fault lives only inside this block. It must be gone before the file is read back for
      // comparison and before the final load, which has to succeed.
      ScopedFault fault(kind, 1, ERROR_ACCESS_DENIED);
      EXPECT_THROW(CurrentMachine(), MachineError);
    }
    EXPECT_EQ(Slurp(ini), before);
  }
  ResetPlatformState();
  EXPECT_EQ(CurrentMachine().Drive('A')->capacity, 12000u);
}

TEST_F(MachineTest, DrivesCapacitiesAndEnvironment) {
  // The folder is made before the ini refers to it, because a drive mapped to a missing folder is
  // a load error.
  fs::create_directories(machine().Directory() + "/elsewhere");
  // This mixes a small drive letter, an absolute host folder and a capacity given under the
  // capital letter; the settings for d and D must end up on the same drive.
  machine().WriteMachineIni(
      "[Drives]\nC=drives/c\nd=" + machine().Directory() + "/elsewhere\nA=floppy\n[Capacity]\nD=1000\n[Process]\n"
      "CurrentDirectory=D:\\\n");
  EXPECT_EQ(CurrentMachine().Drive('D')->capacity, 1000u);
  EXPECT_EQ(GetCurrentDirectory(), "D:\\");
  uint64_t freeBytes = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx("D:\\", &freeBytes, nullptr, nullptr));
  // Nothing has been written to the folder behind D:, so the free space equals the whole capacity
  // of 1000 bytes.
  EXPECT_EQ(freeBytes, 1000u);
  // The folder also lies below the host root, which is Z:, so this shows that the closer mapping
  // to D: is preferred. The file x need not exist.
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/elsewhere/x"), "D:\\x");

  machine().SetEnv("VANTRELL_CWD", "C:\\WINDOWS");
  machine().SetEnv("TEMP", "/var/tmp");
  ResetPlatformState();
  EXPECT_EQ(GetCurrentDirectory(), "C:\\WINDOWS");
  EXPECT_EQ(CurrentMachine().TempDirectory(), "Z:\\var\\tmp");
}

TEST_F(MachineTest, MachineToolShowsTheLayoutAndSwitchesDisks) {
  const std::string tool = std::string(VANTRELL_BIN_DIR) + "/vantrell-machine";
  std::string show = RunTool(tool + " show");
  for (const char* part : {"Windows 2000", "0x0409", "C:\\WINDOWS\\SYSTEM32", "/drives/c", "floppy, disk 1"})
    EXPECT_NE(show.find(part), std::string::npos) << part << " missing in:\n" << show;
  EXPECT_NE(show.find(machine().Directory()), std::string::npos);

  // The file is written while disk 1 is inserted, which makes it a marker for that disk.
  machine().WriteFile("A:\\disk1.txt", "1");
  EXPECT_NE(RunTool(tool + " insert-disk 2").find("Disk 2"), std::string::npos);
  // This process sees the other disk at once.
  EXPECT_EQ(CurrentMachine().InsertedDisk(), 2);
  // Drive A: now shows the folder of disk 2, where the marker was never written. The file itself
  // is untouched, as it reappears once disk 1 is back.
  EXPECT_FALSE(FileExists("A:\\disk1.txt"));
  RunTool(tool + " insert-disk 1");
  EXPECT_TRUE(FileExists("A:\\disk1.txt"));
  // The argument has to be refused with a message, which RunTool sees even if it goes to the error
  // output.
  EXPECT_NE(RunTool(tool + " insert-disk two").find("not a disk number"), std::string::npos);
}

}  // namespace
}  // namespace vantrell::platform

/*
 * Checks the Windows version, folder and temporary-file routines against a scratch machine with
 * its own drives, registry and settings. Several tests call a routine, change the machine and call
 * it again, so the answers have to follow the machine's present state. A folder comes from the
 * registry when a value is there, and otherwise from a fallback built on the Windows directory or
 * the current drive. The last two tests damage the registry database and machine.ini, where an
 * exception has to replace the fallback. Both also drop platform state held in memory, so that the
 * next call meets the damaged file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "i18n/exceptions_Vantrell.h"
#include "platform/FileUtils.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"

namespace vantrell {
namespace {

using namespace platform;

class RoutinesAPITest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetVersion(uint32_t platformId, uint32_t major, uint32_t minor) {
    machine().SetWindowsVersion(platformId, major, minor);
  }
};

// Only the listed pairs have a name of their own: 4.0 and 4.10 on the 9x platform share wvWin98,
// NT 5.1 counts as wvWin2000, and NT 6.0 and 10.0 give wvUnknown.
TEST_F(RoutinesAPITest, WindowsVersionTable) {
  struct Case {
    uint32_t platformId, major, minor;
    TWindowsVersion expected;
  } cases[] = {
      {VER_PLATFORM_WIN32s, 3, 10, wvWin32s},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, wvWin98},   // Windows 95
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, wvWin98},  // Windows 98
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, wvWinMe},
      {VER_PLATFORM_WIN32_NT, 3, 51, wvWinNT3},
      {VER_PLATFORM_WIN32_NT, 4, 0, wvWinNT4},
      {VER_PLATFORM_WIN32_NT, 5, 0, wvWin2000},
      {VER_PLATFORM_WIN32_NT, 5, 1, wvWin2000},
      {VER_PLATFORM_WIN32_NT, 6, 0, wvUnknown},
      {VER_PLATFORM_WIN32_NT, 10, 0, wvUnknown},
  };
  // The rows share one machine, so a version remembered from the first call would fail the later
  // rows.
  for (const Case& c : cases) {
    SetVersion(c.platformId, c.major, c.minor);
    EXPECT_EQ(GetWindowsVersion(), c.expected) << c.platformId << " " << c.major << "." << c.minor;
  }
}

TEST_F(RoutinesAPITest, SystemAndWindowsDirectories) {
  EXPECT_EQ(GetWindowsDir(), "C:\\WINDOWS");
  EXPECT_EQ(GetSystemDir(), "C:\\WINDOWS\\SYSTEM32");
  // Only the platform changes here, and the system directory moves from SYSTEM32 to SYSTEM with
  // it.
  SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  EXPECT_EQ(GetSystemDir(), "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(GetShortFileName("C:\\Program Files\\Long Name.txt"),
            "C:\\Program Files\\Long Name.txt");
  // At 453 characters this is longer than the classic 260-character path limit; the path has to
  // come back whole, neither cut nor emptied.
  std::string longPath = "C:\\" + std::string(450, 'x');
  EXPECT_EQ(GetShortFileName(longPath), longPath);
}

TEST_F(RoutinesAPITest, TemporaryNames) {
  // With false only the name is wanted and no file remains; with true an empty file stays on disk.
  // The two names must differ even so.
  std::string reserved = CreateTempFileName(false);
  std::string kept = CreateTempFileName(true);
  EXPECT_NE(reserved, kept);
  for (const std::string& name : {reserved, kept}) {
    EXPECT_EQ(ExtractFileDir(name), "C:\\WINDOWS\\TEMP") << name;
    std::string file = ExtractFileName(name);
    EXPECT_EQ(file.substr(0, 3), "bat") << name;
    EXPECT_EQ(file.substr(file.size() - 4), ".tmp") << name;
  }
  EXPECT_FALSE(FileExists(reserved));
  EXPECT_TRUE(FileExists(kept));
  EXPECT_EQ(FileSize(kept), 0);
}

TEST_F(RoutinesAPITest, ShellFoldersReadTheRegistryAndFallBack) {
  // Nothing in the registry: the fallbacks.
  EXPECT_EQ(GetStartMenuDir(), "C:\\WINDOWS\\Startmen");
  EXPECT_EQ(GetProgramsMenuDir(), "C:\\WINDOWS\\Startmen\\Programs");
  EXPECT_EQ(GetDesktopDir(), "C:\\WINDOWS\\Desktop");
  EXPECT_EQ(GetStartupDir(), "C:\\WINDOWS\\Startup");
  EXPECT_EQ(GetProgramFilesDir(), "C:\\Program Files");
  EXPECT_EQ(GetCommonFilesDir(), "C:\\Program Files\\Common Files");

  const std::string shell =
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // One trailing backslash is taken off a registry value, so "C:\Menu\" answers as "C:\Menu" and a
  // value ending in two keeps one.
  WriteRegistryString(rrCurrentUser, shell, "Start Menu", "C:\\Menu\\");
  WriteRegistryString(rrCurrentUser, shell, "Desktop", "C:\\Desk\\\\");  // only one goes
  WriteRegistryString(rrCurrentUser, shell, "Startup", "C:\\Boot");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                      "ProgramFilesDir", "E:\\Apps");
  EXPECT_EQ(GetStartMenuDir(), "C:\\Menu");
  EXPECT_EQ(GetProgramsMenuDir(), "C:\\Menu\\Programs");  // falls back below the start menu
  EXPECT_EQ(GetDesktopDir(), "C:\\Desk\\");
  EXPECT_EQ(GetStartupDir(), "C:\\Boot");
  EXPECT_EQ(GetProgramFilesDir(), "E:\\Apps");
  WriteRegistryString(rrCurrentUser, shell, "Programs", "C:\\Progs");
  EXPECT_EQ(GetProgramsMenuDir(), "C:\\Progs");
}

// A new machine has the program folders Windows setup records; only a machine that lost them
// falls back to the current drive.
TEST_F(RoutinesAPITest, ProgramFilesAreOnCOfANewMachineElseOnTheCurrentDrive) {
  EXPECT_EQ(GetProgramFilesDir(), "C:\\Program Files");
  EXPECT_EQ(GetCommonFilesDir(), "C:\\Program Files\\Common Files");
  // Takes away the recorded program folders, which leaves the two routines with nothing but the
  // fallback.
  DeleteRegistryTree(rrLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
  std::filesystem::create_directories(machine().Directory() + "/drives/d/work");
  // The settings are a copy: drive D is added to it and the whole is set again, which keeps the
  // drives already there.
  MachineSettings settings = CurrentMachine().Settings();
  DriveSetting d;
  d.letter = 'D';
  d.folder = "drives/d";
  settings.drives['D'] = d;
  CurrentMachine().SetSettings(settings);
  // The fallback takes its letter from the current drive, so the checks below mean nothing unless
  // this succeeds.
  ASSERT_TRUE(SetCurrentDirectory("D:\\work"));
  EXPECT_EQ(GetProgramFilesDir(), "D:\\Program Files");
  EXPECT_EQ(GetCommonFilesDir(), "D:\\Program Files\\Common Files");
}

// A damaged registry database is not a registry without the value: the folder routines name the
// file instead of answering a fallback.
TEST_F(RoutinesAPITest, ShellFoldersOnADamagedRegistryNameTheFile) {
  // The store is closed before its file is overwritten; the next lookup then has to open the
  // damaged database.
  RegistryShutdown();
  const std::string db = machine().Directory() + "/registry.db";
  { std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(6000, '#'); }
  // Six separate calls must raise, so the error may not be reported once and then forgotten.
  for (auto folder : {GetStartMenuDir, GetProgramsMenuDir, GetDesktopDir, GetStartupDir,
                      GetProgramFilesDir, GetCommonFilesDir}) {
    try {
      folder();
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find(db), std::string::npos) << e.Message();
    }
  }
}

TEST_F(RoutinesAPITest, AMachineThatCannotBeReadRaises) {
  {
    // The inner block closes the stream, so the text is on disk before the platform state is reset
    // and read again.
    std::ofstream out(machine().Directory() + "/machine.ini", std::ios::trunc);
    out << "[Windows]\nMajor=not a number\n";
  }
  ResetPlatformState();
  // GetStartMenuDir fails with the text of the windows directory, the folder its fallback is built
  // on. Messages are compared whole.
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[] { GetWindowsVersion(); },
       "Could not get information about the current version of Windows"},
      {[] { GetSystemDir(); }, "Could not retrieve the system directroy from windows"},
      {[] { GetWindowsDir(); }, "Could not retrieve the windows directory from windows"},
      {[] { GetStartMenuDir(); }, "Could not retrieve the windows directory from windows"},
      {[] { CreateTempFileName(false); }, "Cannot create a temporary file"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const EAPIRoutines& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vantrell

/*
 * Turns what the machine object, the platform calls and the registry report into a version value,
 * folder paths and temporary names. The version, system and Windows directory routines translate a
 * std::exception into EAPIRoutines, so callers meet one error type. Each shell-folder routine
 * builds its fallback path first and hands it with a registry value name to ShellFolder.
 * CreateTempFileName and ReleaseTempFileName form a pair: the first can leave an empty reserved
 * file behind, the second removes it once the file named after it is gone. Versions and folders
 * are not cached, so each call asks again.
 */
#include "system/routines_API.h"

#include <exception>

#include "i18n/exceptions_Vantrell.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

constexpr const char* kShellFolders =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCurrentVersion = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// "+" of the folder table: a backslash between the parts unless the left one ends in one.
std::string Join(const std::string& left, const std::string& right) {
  return IncludeTrailingBackslash(left) + right;
}

// The caller has already computed `fallback`, so an error from GetWindowsDir surfaces even when
// the registry holds the value. Stripping the backslash last treats stored values and fallbacks
// alike.
std::string ShellFolder(uint8_t root, const char* key, const char* value,
                        const std::string& fallback) {
  return ExcludeTrailingBackslash(ReadRegistryString(root, key, value, fallback));
}

std::string CurrentDrive() { return platform::ExtractFileDrive(platform::GetCurrentDirectory()); }

}  // namespace

const TIdentList& WindowsVersionNames() {
  // Position is the ordinal of TWindowsVersion, so wvWin2000 must stay at index 6; reordering
  // either list alone would pair names with wrong versions.
  static const TIdentList names = {"wvWin32s",   "wvWin95",   "wvWinNT4", "wvWinNT3", "wvUnknown",
                                   "wvReserved", "wvWin2000", "wvWin98",  "wvWinMe"};
  return names;
}

TWindowsVersion GetWindowsVersion() {
  platform::WindowsVersionSetting v;
  try {
    v = platform::CurrentMachine().Settings().windows;
  } catch (const std::exception&) {
    throw EAPIRoutines("Could not get information about the current version of Windows");
  }
  switch (v.platformId) {
    case platform::VER_PLATFORM_WIN32s:
      return wvWin32s;
    case platform::VER_PLATFORM_WIN32_WINDOWS:
      // The major version is not looked at on this platform: 4.10 gives wvWin98, 4.90 gives
      // wvWinMe.
      return v.minor == 90 ? wvWinMe : wvWin98;
    case platform::VER_PLATFORM_WIN32_NT:
      if (v.major < 4) return wvWinNT3;
      if (v.major == 4) return wvWinNT4;
      if (v.major == 5) return wvWin2000;
      return wvUnknown;
    default:
      return wvUnknown;
  }
}

std::string GetShortFileName(const std::string& path) {
  // The machine's drives keep no 8.3 names, like a Windows volume with short-name generation
  // turned off, where the system hands the long path back. The callers want a usable path, so a
  // path that does not exist or exceeds the 400-character limit also comes back unchanged rather
  // than as an empty or cut string.
  return path;
}

std::string CreateTempFileName(bool keep) {
  const char* kMessage = "Cannot create a temporary file";
  std::string folder;
  try {
    folder = platform::GetTempPath();
  } catch (const std::exception&) {
    throw EAPIRoutines(kMessage);
  }
  if (folder.empty()) throw EAPIRoutines(kMessage);
  std::string name;
  // The 0 lets the system choose an unused number and create the file, which is what reserves the
  // name.
  if (platform::GetTempFileName(folder, "bat", 0, &name) == 0 || name.empty())
    throw EAPIRoutines(kMessage);
  if (!keep) platform::DeleteFile(name);
  return name;
}

void ReleaseTempFileName(const std::string& derived) {
  std::string folder;
  try {
    folder = platform::GetTempPath();
  } catch (const std::exception&) {
    return;
  }
  // For a derived path ending in "bat1A.1" this gives "bat1A.tmp", the name first reserved.
  const std::string reserved = platform::ChangeFileExt(derived, ".tmp");
  const std::string name = platform::ExtractFileName(reserved);
  // Each test guards against deleting a stranger's file. A path already ending in ".tmp" is not a
  // derived one, and 7 characters are just "bat" plus ".tmp", with no digit between them.
  if (SameText(reserved, derived) ||
      !SameText(platform::ExtractFilePath(reserved), IncludeTrailingBackslash(folder)) ||
      name.size() <= 7 || !SameText(name.substr(0, 3), "bat") || platform::FileExists(derived))
    return;
  // Only the empty file the reservation made: the name may since have been taken for other work.
  platform::WIN32_FIND_DATA data;
  if (!platform::GetFileAttributesEx(reserved, &data) || data.nFileSizeLow != 0 ||
      data.nFileSizeHigh != 0)
    return;
  platform::DeleteFile(reserved);
}

std::string GetSystemDir() {
  try {
    return platform::CurrentMachine().SystemDirectory();
  } catch (const std::exception&) {
    throw EAPIRoutines("Could not retrieve the system directroy from windows");
  }
}

std::string GetWindowsDir() {
  try {
    return platform::CurrentMachine().WindowsDirectory();
  } catch (const std::exception&) {
    throw EAPIRoutines("Could not retrieve the windows directory from windows");
  }
}

std::string GetStartMenuDir() {
  return ShellFolder(rrCurrentUser, kShellFolders, "Start Menu", Join(GetWindowsDir(), "Startmen"));
}

std::string GetProgramsMenuDir() {
  return ShellFolder(rrCurrentUser, kShellFolders, "Programs", Join(GetStartMenuDir(), "Programs"));
}

std::string GetDesktopDir() {
  return ShellFolder(rrCurrentUser, kShellFolders, "Desktop", Join(GetWindowsDir(), "Desktop"));
}

std::string GetStartupDir() {
  return ShellFolder(rrCurrentUser, kShellFolders, "Startup", Join(GetWindowsDir(), "Startup"));
}

std::string GetProgramFilesDir() {
  // With "D:\Work" as current directory the fallback is "D:\Program Files".
  return ShellFolder(rrLocalMachine, kCurrentVersion, "ProgramFilesDir",
                     Join(CurrentDrive(), "Program Files"));
}

std::string GetCommonFilesDir() {
  return ShellFolder(rrLocalMachine, kCurrentVersion, "CommonFilesDir",
                     Join(CurrentDrive(), "Program Files\\Common Files"));
}

}  // namespace vantrell

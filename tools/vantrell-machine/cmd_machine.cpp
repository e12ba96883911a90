// vantrell-machine init / show / insert-disk: creating a machine, printing its layout, and
// changing the disk in its floppy drive.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace vantrell::machinetool {
namespace {

using namespace vantrell::platform;

// Tries the exact major and minor pairs first and falls back to the bare numbers, so a version
// without a name of its own still prints something useful: NT 5.1 gives "Windows NT 5.1". NT 4 is
// named whatever its minor number is. A platform that is neither NT nor Windows 9x is reported as
// Win32s.
std::string VersionName(const WindowsVersionSetting& v) {
  if (v.platformId == VER_PLATFORM_WIN32_NT) {
    if (v.major == 5 && v.minor == 0) return "Windows 2000";
    if (v.major == 4) return "Windows NT 4";
    if (v.major == 3) return "Windows NT 3." + std::to_string(v.minor);
    return "Windows NT " + std::to_string(v.major) + "." + std::to_string(v.minor);
  }
  if (v.platformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (v.major == 4 && v.minor == 0) return "Windows 95";
    if (v.major == 4 && v.minor == 10) return "Windows 98";
    if (v.major == 4 && v.minor == 90) return "Windows Me";
    return "Windows " + std::to_string(v.major) + "." + std::to_string(v.minor);
  }
  return "Win32s";
}

// On failure the system's error text in parentheses takes the place of the host path, so one
// directory that does not resolve does not stop the rest of the listing.
std::string HostOf(const std::string& windowsPath) {
  std::string host;
  return ResolvePath(windowsPath, &host) ? host : "(" + SysErrorMessage(GetLastError()) + ")";
}

int RunInit() {
  Machine& m = CurrentMachine();
  GetTempPath();  // makes the temporary directory when $TEMP points elsewhere
  size_t stale = RemoveStaleLockFiles();
  std::printf("Machine ready in %s\n", m.Directory().c_str());
  if (stale) std::printf("Removed %zu lock files left by ended processes\n", stale);
  return kExitOk;
}

int RunShow() {
  Machine& m = CurrentMachine();
  const MachineSettings& s = m.Settings();
  std::printf("Machine directory:  %s\n", m.Directory().c_str());
  std::printf("Settings:           %s\n", m.IniPath().c_str());
  std::printf("Registry:           %s\n", m.RegistryPath().c_str());
  std::printf("Windows version:    %s (platform %u, %u.%u build %u%s%s)\n", VersionName(s.windows).c_str(),
              s.windows.platformId, s.windows.major, s.windows.minor, s.windows.build,
              s.windows.csdVersion.empty() ? "" : ", ", s.windows.csdVersion.c_str());
  std::printf("User language:      0x%04X\n", s.userLanguageId);
  std::printf("Maximized screen:   %d x %d\n", s.maximizedWidth, s.maximizedHeight);
  std::printf("Current directory:  %s\n", GetCurrentDirectory().c_str());
  std::printf("Drives:\n");
  for (const auto& [letter, d] : s.drives) {
    std::string where;
    if (d.floppy) {
      // Disk 0 stands for an empty drive, the same meaning the number has for insert-disk.
      int disk = m.InsertedDisk();
      where = disk ? "floppy, disk " + std::to_string(disk) + " in " + m.FloppyDiskFolder(disk)
                   : "floppy, no disk inserted";
    } else {
      where = d.hostFolder;
    }
    std::string capacity;
    // A fixed drive without a capacity in the settings gets no capacity text at all. A floppy
    // drive gets it in either case, which is why the fallback below needs kFloppyCapacity when the
    // setting is 0.
    if (d.capacity || d.floppy) {
      uint64_t freeBytes = 0, total = 0;
      std::string root = std::string(1, letter) + ":\\";
      // The measured figures are used only when the query succeeds. Otherwise the configured
      // capacity is shown without a free amount, because freeBytes would still hold its initial 0.
      if (GetDiskFreeSpaceEx(root, &freeBytes, &total, nullptr))
        capacity = "  (capacity " + std::to_string(total) + " bytes, " + std::to_string(freeBytes) + " free)";
      else
        capacity = "  (capacity " + std::to_string(d.capacity ? d.capacity : kFloppyCapacity) + " bytes)";
    }
    std::printf("  %c:\\  %s%s\n", letter, where.c_str(), capacity.c_str());
  }
  std::printf("Network shares:     %s/SERVER/SHARE is \\\\SERVER\\SHARE\n", m.NetworkDirectory().c_str());
  std::printf("Windows directory:  %s  ->  %s\n", m.WindowsDirectory().c_str(), HostOf(m.WindowsDirectory()).c_str());
  std::printf("System directory:   %s  ->  %s\n", m.SystemDirectory().c_str(), HostOf(m.SystemDirectory()).c_str());
  std::string temp = GetTempPath();
  std::printf("Temporary folder:   %s  ->  %s\n", temp.c_str(), HostOf(temp).c_str());
  return kExitOk;
}

int RunInsertDisk(const std::string& number) {
  char* end = nullptr;
  long n = std::strtol(number.c_str(), &end, 10);
  // The empty text needs its own test: strtol would return 0 with end at the terminator, and the
  // command would remove the disk. "12a" stops at the "a" and is refused, and a number too large
  // for long is clamped to its limit and fails the range test. The upper bound also keeps the
  // casts to int below exact.
  if (number.empty() || *end != '\0' || n < 0 || n > 9999)
    throw UsageError("\"" + number + "\" is not a disk number (0 removes the disk)");
  Machine& m = CurrentMachine();
  m.InsertDisk(static_cast<int>(n));
  char drive = m.FloppyDrive();
  if (n == 0) std::printf("Drive %c: is empty\n", drive);
  else std::printf("Disk %ld is in drive %c: (%s)\n", n, drive, m.FloppyDiskFolder(static_cast<int>(n)).c_str());
  return kExitOk;
}

// Filled when the command line is read, which happens after Define has returned, so it has to
// outlive that function. It stays text so that RunInsertDisk can word the refusal itself.
std::string disk;

void Define(ToolCommandLine& line) {
  line.AddCommand("init", "create the machine with its defaults if it is new", RunInit);
  line.AddCommand("show", "print the machine's settings, drives and directories", RunShow);
  // The lambda reads the word when the command runs; passing its value here would hand over the
  // still empty string.
  CLI::App* insert = line.AddCommand("insert-disk", "put a disk in the floppy drive",
                                     [] { return RunInsertDisk(disk); });
  tools::AddWord(insert, "N", disk, "the disk's number; 0 removes the disk");
}

// One registration brings in all three commands; "init" is the first that Define adds.
const CommandRegistration registration("init", Define);

}  // namespace
}  // namespace vantrell::machinetool

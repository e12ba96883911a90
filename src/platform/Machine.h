// The machine: the directory that plays the Windows computer the library runs on.
//
// Location: $VANTRELL_MACHINE, else $HOME/.vantrell/machine. The first use in a process loads it;
// a machine directory without machine.ini is created with defaults (drive folders, the Windows,
// system and temporary directories, machine.ini). Layout:
//
//   machine.ini           settings (below); edited by hand or by the machine tool
//   drives/c/             C:\  (other drives as machine.ini maps them)
//   floppy/disk1/ ...     the disks of the floppy drive A:; floppy/inserted holds the number of
//                         the disk in the drive (0 = drive empty)
//   network/SERVER/SHARE  what \\SERVER\SHARE\ shows (network paths)
//   registry.db           the registry (see RegistryStore.h)
//   locks/                share-mode lock files of open handles (see Files.h)
//
// machine.ini (INI syntax, ';' or '#' comments, names case-insensitive):
//   [Windows]  Platform=NT|9x (or 2|1)  Major=5  Minor=0  Build=2195  CSDVersion=
//   [User]     LanguageId=0x0409
//   [Screen]   MaximizedWidth=1024  MaximizedHeight=740
//   [Drives]   C=drives/c  A=floppy  Z=/   (folder relative to the machine directory or absolute;
//              "floppy" makes the drive the numbered-disk floppy drive)
//   [Capacity] A=1457664                    (bytes; none or 0 = the host's free space)
//   [Process]  CurrentDirectory=C:\         (empty = the host's working directory)
//
// Bad input never resets anything: an unparsable machine.ini, a drive mapped to a missing folder
// or a bad value raises MachineError naming the file, line and value; the files stay as they are.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace vantrell::platform {

// A machine that cannot be loaded or changed (bad machine.ini, missing drive folder, directory
// that cannot be created). The message names the file or path and the line.
class MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;  // Windows 95, 98, Me
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;       // NT 3.x, 4, 2000

struct WindowsVersionSetting {
  uint32_t platformId = VER_PLATFORM_WIN32_NT;
  uint32_t major = 5;
  uint32_t minor = 0;
  uint32_t build = 2195;
  std::string csdVersion;
};

struct DriveSetting {
  char letter = 'C';          // upper case
  std::string folder;         // as written in machine.ini
  std::string hostFolder;     // absolute host folder (for the floppy: the floppy/ folder)
  uint64_t capacity = 0;      // 0 = the host's free space
  bool floppy = false;        // numbered disks under hostFolder/diskN
};

struct MachineSettings {
  WindowsVersionSetting windows;
  uint16_t userLanguageId = 0x0409;
  int32_t maximizedWidth = 1024;
  int32_t maximizedHeight = 740;
  std::map<char, DriveSetting> drives;  // by upper-case letter
  std::string currentDirectory;         // Windows path; empty = host working directory
};

// The default capacity of a floppy disk: 1.44 MB formatted.
inline constexpr uint64_t kFloppyCapacity = 1457664;

class Machine {
 public:
  // Loads the machine in `directory`, creating it with defaults when it has no machine.ini.
  // Raises MachineError.
  explicit Machine(std::string directory);

  const std::string& Directory() const { return directory_; }
  std::string IniPath() const { return directory_ + "/machine.ini"; }
  std::string RegistryPath() const { return directory_ + "/registry.db"; }
  std::string LocksDirectory() const { return directory_ + "/locks"; }
  std::string NetworkDirectory() const { return directory_ + "/network"; }

  const MachineSettings& Settings() const { return settings_; }
  // Validates, writes machine.ini (atomically: a temporary file renamed over it) and takes the
  // settings. Raises MachineError; on failure the old file and settings stay.
  void SetSettings(const MachineSettings& settings);
  void SetWindowsVersion(const WindowsVersionSetting& version);

  // The drive's setting, or nullptr when no such drive exists.
  const DriveSetting* Drive(char letter) const;
  // The host folder that the drive's root shows now (for the floppy: the inserted disk's folder,
  // empty when no disk is inserted). Empty for an unknown drive.
  std::string DriveRoot(char letter) const;

  // The floppy drive. Disks are numbered from 1; "inserting" disk n switches what A:\ shows
  // (its folder is created empty when new). 0 removes the disk. The number is kept in the machine
  // directory, so other processes see the change. Raise MachineError without a floppy drive or
  // for a negative number.
  char FloppyDrive() const;  // 0 when the machine has none
  int InsertedDisk() const;
  void InsertDisk(int number);
  std::string FloppyDiskFolder(int number) const;

  // Windows paths of the Windows, system and temporary directories: C:\WINDOWS,
  // C:\WINDOWS\SYSTEM32 (NT) or C:\WINDOWS\SYSTEM (9x); the temporary directory is $TEMP when set
  // (a Windows path, or a POSIX path taken on Z:) else C:\WINDOWS\TEMP. Each without a trailing
  // backslash.
  std::string WindowsDirectory() const;
  std::string SystemDirectory() const;
  std::string TempDirectory() const;

 private:
  void CreateDefaults();
  void Load();

  std::string directory_;
  MachineSettings settings_;
};

// The machine directory this process uses ($VANTRELL_MACHINE or $HOME/.vantrell/machine).
std::string MachineDirectory();

// The process's machine, loaded on first use. Raises MachineError.
Machine& CurrentMachine();

// Drops the in-process state of the layer: the loaded machine (next use reloads it from
// $VANTRELL_MACHINE), the emulated current directory, open handles (closed), find handles, faults,
// the last error, the user-interface back end. For tests; ScratchMachine calls it.
void ResetPlatformState();

// Hooks other parts of the layer register to be reset by ResetPlatformState (the registry store
// closes its database, for example). Returns a registration id.
int AddResetHook(void (*hook)());

}  // namespace vantrell::platform

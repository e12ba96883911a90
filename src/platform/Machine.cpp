// Loading, creating and changing the machine directory.
//
// The machine object of a process is created on first use and lives until ResetPlatformState.
// Nothing here ever rewrites a machine.ini it could not read: a parse error is raised with the
// file and line, and the file stays for the user to fix.
#include "platform/Machine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Paths.h"

namespace vantrell::platform {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// non-ASCII bytes give where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Also strips a carriage return, so a machine.ini with CRLF line ends parses like one with LF. The
// early return matters: substr would throw if it started at npos.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return host::Stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p on the host, for the machine's own folders.
void MakeDirectories(const std::string& path) {
  // Ends the recursion. For /a/b/c where only /a exists, the calls go down to /a, return there,
  // then make /a/b and last /a/b/c.
  if (path.empty() || IsDirectory(path)) return;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  int error = host::MakeDirectory(path, 0777);
  // A failed mkdir is no error if the directory stands there by now, for instance because another
  // process made it first. Injected codes start at 0x40000000 and have no errno text, so they are
  // reported as EIO.
  if (error != 0 && !IsDirectory(path))
    throw MachineError("cannot create the machine folder " + path + ": " + std::strerror(error < 4096 ? error : EIO));
}

// *exists is false only for a file that is not there; one that cannot be opened is an error.
std::string ReadWholeFile(const std::string& path, bool* exists) {
  int fd;
  *exists = false;
  if (int error = host::Open(path, O_RDONLY, 0, &fd)) {
    if (error == ENOENT) return "";
    throw MachineError("cannot read " + path + ": " + SysErrorMessage(WindowsErrorFromHost(error)));
  }
  *exists = true;
  std::string data;
  char buffer[8192];
  for (;;) {
    size_t done = 0;
    if (host::Read(fd, buffer, sizeof buffer, &done) != 0) {
      // Nothing owns the descriptor, so it must be closed by hand before the throw.
      host::Close(fd);
      throw MachineError("cannot read " + path);
    }
    // Only a read of zero bytes means end of file; a short read is appended and the loop goes on.
    if (done == 0) break;
    data.append(buffer, done);
  }
  host::Close(fd);
  return data;
}

// Writes a file next to its destination and renames it over, so readers never see half a file.
void WriteFileAtomically(const std::string& path, const std::string& data) {
  // The temporary file lies in the destination's folder so that the rename stays within one file
  // system, and the process id keeps two processes from writing the same one.
  std::string temp = path + ".new" + std::to_string(getpid());
  int fd;
  int error = host::Open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666, &fd);
  if (error != 0) throw MachineError("cannot write " + path + ": " + SysErrorMessage(WindowsErrorFromHost(error)));
  size_t done = 0;
  error = host::Write(fd, data.data(), data.size(), &done);
  // Closes even after a failed write, to release the descriptor. The close's error counts only if
  // the write succeeded, so the first failure is the one reported, and the rename runs only when
  // both went well; otherwise the destination keeps its old content.
  int closeError = host::Close(fd);
  if (error == 0) error = closeError;
  if (error == 0) error = host::Rename(temp, path);
  if (error != 0) {
    host::Unlink(temp);
    throw MachineError("cannot write " + path + ": " + SysErrorMessage(WindowsErrorFromHost(error)));
  }
}

// This text has to pass Load: it names a C: drive, has a single floppy and gives a capacity only
// to a drive listed in [Drives]. CreateDefaults must make the folder that C= names, since Load
// refuses a missing one.
std::string DefaultIni() {
  return "; The Vantrell machine: the Windows computer the library runs on.\n"
         "; Edit by hand or with vantrell-machine; see 'vantrell-machine show'.\n"
         "\n"
         "[Windows]\n"
         "; NT or 9x, with major/minor version: NT 5.0 is Windows 2000, NT 4.0, 9x 4.10 is Windows 98\n"
         "Platform=NT\n"
         "Major=5\n"
         "Minor=0\n"
         "Build=2195\n"
         "CSDVersion=\n"
         "\n"
         "[User]\n"
         "LanguageId=0x0409\n"
         "\n"
         "[Screen]\n"
         "MaximizedWidth=1024\n"
         "MaximizedHeight=740\n"
         "\n"
         "[Drives]\n"
         "; letter = folder (relative to this directory, or absolute); floppy = numbered disks\n"
         "A=floppy\n"
         "C=drives/c\n"
         "Z=/\n"
         "\n"
         "[Capacity]\n"
         "; bytes a drive holds; none = the host's free space\n"
         "A=1457664\n"
         "\n"
         "[Process]\n"
         "; the current directory programs start in; empty = the host's working directory\n"
         "CurrentDirectory=\n";
}

// Writes the whole file anew from the settings, so comments and unknown keys of the previous
// machine.ini are not carried over. Each value must be in a form that Load reads back.
std::string IniText(const MachineSettings& s) {
  std::ostringstream out;
  out << "; The Vantrell machine: the Windows computer the library runs on.\n"
      << "; Edit by hand or with vantrell-machine; see 'vantrell-machine show'.\n\n"
      << "[Windows]\n"
      << "Platform=" << (s.windows.platformId == VER_PLATFORM_WIN32_NT ? "NT"
                         : s.windows.platformId == VER_PLATFORM_WIN32_WINDOWS ? "9x" : "0")
      << "\nMajor=" << s.windows.major << "\nMinor=" << s.windows.minor
      << "\nBuild=" << s.windows.build << "\nCSDVersion=" << s.windows.csdVersion << "\n\n"
      << "[User]\n";
  char lang[16];
  std::snprintf(lang, sizeof lang, "0x%04X", s.userLanguageId);
  out << "LanguageId=" << lang << "\n\n"
      << "[Screen]\nMaximizedWidth=" << s.maximizedWidth << "\nMaximizedHeight=" << s.maximizedHeight
      << "\n\n[Drives]\n";
  // Writes the folder as it was typed, not the resolved hostFolder, so a relative entry such as
  // drives/c stays relative to the machine directory.
  for (const auto& [letter, drive] : s.drives) out << letter << "=" << drive.folder << "\n";
  out << "\n[Capacity]\n";
  // A capacity of 0 stands for no limit of its own and gets no line.
  for (const auto& [letter, drive] : s.drives)
    if (drive.capacity) out << letter << "=" << drive.capacity << "\n";
  out << "\n[Process]\nCurrentDirectory=" << s.currentDirectory << "\n";
  return out.str();
}

// Holds the file name by reference, so the string must outlive the context. Fail never returns,
// which lets callers go on without a return after it.
struct ParseContext {
  const std::string& file;
  int line;
  [[noreturn]] void Fail(const std::string& what) const {
    throw MachineError(file + " line " + std::to_string(line) + ": " + what);
  }
};

uint64_t ParseNumber(const ParseContext& ctx, const std::string& key, const std::string& value,
                     uint64_t max) {
  if (value.empty()) ctx.Fail(key + " needs a number");
  char* end = nullptr;
  // strtoull reports overflow only through errno and never clears it, so an old value would look
  // like a failure here.
  errno = 0;
  // Base 0 takes the prefix into account: 0x0409 gives 1033, 1033 gives the same, and 010 is octal
  // 8.
  unsigned long long v = std::strtoull(value.c_str(), &end, 0);
  // A nonzero *end catches trailing text (12abc) and text without digits. The minus sign needs its
  // own test because strtoull accepts -1 and wraps it to a huge positive number.
  if (errno != 0 || *end != '\0' || value[0] == '-' || v > max)
    ctx.Fail("\"" + value + "\" is not a valid number for " + key);
  return v;
}

std::mutex& MachineMutex() {
  static std::mutex m;
  return m;
}
// Empty until CurrentMachine fills it and again after ResetPlatformState; both touch it under
// MachineMutex.
std::unique_ptr<Machine>& MachineSlot() {
  static std::unique_ptr<Machine> machine;
  return machine;
}
// As a function-local static the list is built on first use, so AddResetHook works even during the
// static initialisation of another source file.
std::vector<void (*)()>& ResetHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}


// True when a relative folder's ".." components lead above where it starts.
bool ClimbsOut(const std::string& relative) {
  // Depth below the starting folder, from the text alone. For a/../b it goes 1, 0, 1 and the path
  // stays inside; for a/../../b it goes 1, 0, -1 and the path climbs out. Empty parts and "."
  // leave it unchanged.
  int depth = 0;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    // The last component has no slash after it; ending it at the size puts start past the end and
    // stops the loop.
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}
}  // namespace

Machine::Machine(std::string directory) : directory_(std::move(directory)) {
  while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
  if (directory_.empty()) throw MachineError("the machine directory is empty");
  // The host folders of the drives are built from this path, so it is made absolute to keep them
  // from moving with the working directory.
  if (directory_[0] != '/') {
    std::string cwd;
    if (host::GetCwd(&cwd) == 0) directory_ = cwd + "/" + directory_;
  }
  // Only a machine without settings gets the defaults: a stat that fails for another reason must
  // not reset the user's machine.ini.
  struct stat st;
  if (int error = host::Stat(IniPath(), &st)) {
    if (error != ENOENT)
      throw MachineError("cannot read " + IniPath() + ": " + SysErrorMessage(WindowsErrorFromHost(error)));
    CreateDefaults();
  }
  Load();
}

// The settings file comes last: if a folder cannot be made, there is still no machine.ini, and the
// next start runs these steps again. Folders already present are left as they are.
void Machine::CreateDefaults() {
  MakeDirectories(directory_);
  MakeDirectories(directory_ + "/drives/c");
  MakeDirectories(directory_ + "/floppy/disk1");
  MakeDirectories(NetworkDirectory());
  MakeDirectories(LocksDirectory());
  WriteFileAtomically(IniPath(), DefaultIni());
}

// Parses into a local copy and replaces settings_ only after every check has passed, so a rejected
// file leaves the earlier settings in force. Unknown sections, and unknown keys in the named-key
// sections, are skipped; when a key is repeated the last one wins.
void Machine::Load() {
  bool exists = false;
  const std::string path = IniPath();
  std::string text = ReadWholeFile(path, &exists);
  if (!exists) throw MachineError("cannot open " + path);
  MachineSettings s;
  std::string section;
  std::istringstream in(text);
  std::string raw;
  ParseContext ctx{path, 0};
  while (std::getline(in, raw)) {
    // Counted before blank lines and comments are skipped, so messages give the line number an
    // editor shows.
    ++ctx.line;
    std::string line = Trim(raw);
    // Only whole lines can be comments; a semicolon after a value belongs to the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') ctx.Fail("section header \"" + line + "\" lacks its closing ]");
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Splits at the first equals sign, so C=/mnt/a=b gives the folder /mnt/a=b.
    size_t eq = line.find('=');
    if (eq == std::string::npos) ctx.Fail("cannot read \"" + line + "\" (want name=value)");
    if (section.empty()) ctx.Fail("\"" + line + "\" stands before any [section]");
    std::string key = Trim(line.substr(0, eq));
    std::string lkey = Lower(key);
    std::string value = Trim(line.substr(eq + 1));
    if (section == "windows") {
      if (lkey == "platform") {
        std::string v = Lower(value);
        if (v == "nt" || v == "2") s.windows.platformId = VER_PLATFORM_WIN32_NT;
        else if (v == "9x" || v == "1" || v == "windows") s.windows.platformId = VER_PLATFORM_WIN32_WINDOWS;
        else if (v == "0" || v == "win32s") s.windows.platformId = VER_PLATFORM_WIN32s;
        else ctx.Fail("Platform \"" + value + "\" is neither NT nor 9x");
      } else if (lkey == "major") {
        s.windows.major = static_cast<uint32_t>(ParseNumber(ctx, key, value, 255));
      } else if (lkey == "minor") {
        s.windows.minor = static_cast<uint32_t>(ParseNumber(ctx, key, value, 255));
      } else if (lkey == "build") {
        s.windows.build = static_cast<uint32_t>(ParseNumber(ctx, key, value, 0xFFFF));
      } else if (lkey == "csdversion") {
        s.windows.csdVersion = value;
      }
    } else if (section == "user") {
      if (lkey == "languageid") s.userLanguageId = static_cast<uint16_t>(ParseNumber(ctx, key, value, 0xFFFF));
    } else if (section == "screen") {
      if (lkey == "maximizedwidth")
        s.maximizedWidth = static_cast<int32_t>(ParseNumber(ctx, key, value, 100000));
      else if (lkey == "maximizedheight")
        s.maximizedHeight = static_cast<int32_t>(ParseNumber(ctx, key, value, 100000));
    } else if (section == "drives" || section == "capacity") {
      if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
        ctx.Fail("\"" + key + "\" is not a drive letter");
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      // Creates the entry if needed, so [Capacity] may stand before [Drives]. A drive that only
      // has a capacity keeps an empty folder and is caught after the loop.
      DriveSetting& d = s.drives[letter];
      d.letter = letter;
      if (section == "capacity") {
        d.capacity = ParseNumber(ctx, key, value, UINT64_MAX);
        continue;
      }
      if (value.empty()) ctx.Fail("drive " + std::string(1, letter) + ": has no folder");
      d.folder = value;
      d.floppy = Lower(value) == "floppy";
      // A relative folder lies in the machine directory; one that climbs out of it is a typing
      // slip or a trick, and an absolute path says the same plainly.
      if (!d.floppy && value[0] != '/' && ClimbsOut(value))
        ctx.Fail("drive " + std::string(1, letter) + ": folder " + value +
                 " leads out of the machine directory (give an absolute path for a folder outside it)");
      // With the machine in /home/m, drives/c becomes /home/m/drives/c, while an absolute folder
      // is taken as it stands.
      d.hostFolder = d.floppy ? directory_ + "/floppy"
                     : value[0] == '/' ? value
                                       : directory_ + "/" + value;
      // The size test keeps the root folder "/" whole, as the default Z: drive needs.
      if (d.hostFolder.size() > 1 && d.hostFolder.back() == '/') d.hostFolder.pop_back();
      // The floppy folder is the machine's own and is made on demand. Other folders must exist, so
      // a mistyped path is reported instead of being created empty.
      if (d.floppy) MakeDirectories(d.hostFolder);
      else if (!IsDirectory(d.hostFolder))
        ctx.Fail("drive " + std::string(1, letter) + ": maps to the missing folder " + d.hostFolder);
    } else if (section == "process") {
      if (lkey == "currentdirectory") s.currentDirectory = value;
    }
  }
  for (auto it = s.drives.begin(); it != s.drives.end(); ++it) {
    if (it->second.folder.empty())
      throw MachineError(path + ": drive " + std::string(1, it->first) +
                         ": has a capacity but no [Drives] entry");
  }
  if (!s.drives.count('C')) throw MachineError(path + ": the machine needs a drive C: in [Drives]");
  int floppies = 0;
  for (const auto& [letter, d] : s.drives) floppies += d.floppy;
  if (floppies > 1) throw MachineError(path + ": only one drive can be the floppy drive");
  settings_ = std::move(s);
  // Standard folders a machine always has; creating missing ones loses nothing.
  MakeDirectories(LocksDirectory());
  // The check for C: above ensures that this lookup finds an entry and does not add one.
  const std::string c = settings_.drives['C'].hostFolder;
  MakeDirectories(c + "/WINDOWS/TEMP");
  // Must agree with SystemDirectory, which names the same folder as a Windows path.
  MakeDirectories(c + (settings_.windows.platformId == VER_PLATFORM_WIN32_NT ? "/WINDOWS/SYSTEM32"
                                                                             : "/WINDOWS/SYSTEM"));
  MakeDirectories(c + "/Program Files");
}

// Goes through the file and Load, so settings from a program meet the same checks as a file edited
// by hand, and hostFolder is worked out afresh. If Load refuses them, the old text is put back and
// loaded, and the caller gets the original error.
void Machine::SetSettings(const MachineSettings& settings) {
  const std::string path = IniPath();
  bool exists = false;
  std::string old = ReadWholeFile(path, &exists);
  WriteFileAtomically(path, IniText(settings));
  try {
    Load();
  } catch (...) {
    if (exists) WriteFileAtomically(path, old);
    Load();
    throw;
  }
}

void Machine::SetWindowsVersion(const WindowsVersionSetting& version) {
  MachineSettings s = settings_;
  s.windows = version;
  SetSettings(s);
}

// The pointer leads into settings_ and must not be kept across SetSettings or SetWindowsVersion,
// which replace the map. Letters match in either case; null means the drive is not mapped.
const DriveSetting* Machine::Drive(char letter) const {
  auto it = settings_.drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == settings_.drives.end() ? nullptr : &it->second;
}

// An empty answer means either an unmapped drive or a floppy drive without a disk; Drive tells the
// two apart.
std::string Machine::DriveRoot(char letter) const {
  const DriveSetting* d = Drive(letter);
  if (!d) return "";
  if (!d->floppy) return d->hostFolder;
  int disk = InsertedDisk();
  return disk > 0 ? FloppyDiskFolder(disk) : "";
}

char Machine::FloppyDrive() const {
  for (const auto& [letter, d] : settings_.drives)
    if (d.floppy) return letter;
  return 0;
}

std::string Machine::FloppyDiskFolder(int number) const {
  return directory_ + "/floppy/disk" + std::to_string(number);
}

// Reads the file on every call, so a disk changed by another process is seen at once. 0 means no
// disk, or no floppy drive at all.
int Machine::InsertedDisk() const {
  if (!FloppyDrive()) return 0;
  bool exists = false;
  std::string text;
  try {
    text = ReadWholeFile(directory_ + "/floppy/inserted", &exists);
  } catch (const MachineError&) {
    // Which disk is in the drive cannot be told: the drive is as good as empty. Taking it for
    // disk 1 would put the next disk's file beside disk 1's.
    return 0;
  }
  // Until a disk has been chosen, disk 1 is in the drive, whose folder CreateDefaults made.
  if (!exists) return 1;
  // atoi stops at the newline, so "2\n" gives 2; text without a number gives 0, an empty drive.
  int n = std::atoi(Trim(text).c_str());
  return n < 0 ? 0 : n;
}

// Number 0 takes the disk out. The disk's folder is made before the number is written, so whoever
// reads the new number finds the folder.
void Machine::InsertDisk(int number) {
  if (!FloppyDrive()) throw MachineError(IniPath() + ": the machine has no floppy drive");
  if (number < 0) throw MachineError("disk number " + std::to_string(number) + " is not valid");
  if (number > 0) MakeDirectories(FloppyDiskFolder(number));
  WriteFileAtomically(directory_ + "/floppy/inserted", std::to_string(number) + "\n");
}

std::string Machine::WindowsDirectory() const { return "C:\\WINDOWS"; }

std::string Machine::SystemDirectory() const {
  return settings_.windows.platformId == VER_PLATFORM_WIN32_NT ? "C:\\WINDOWS\\SYSTEM32"
                                                               : "C:\\WINDOWS\\SYSTEM";
}

std::string Machine::TempDirectory() const {
  const char* temp = std::getenv("TEMP");
  if (temp && *temp) {
    std::string t(temp);
    if (t[0] == '/') t = WindowsPathFromHost(t);
    while (t.size() > 3 && (t.back() == '\\' || t.back() == '/')) t.pop_back();
    return t;
  }
  return WindowsDirectory() + "\\TEMP";
}

// An empty variable counts as unset. CurrentMachine asks only when it creates the machine, so a
// later change of the environment has no effect until ResetPlatformState.
std::string MachineDirectory() {
  const char* dir = std::getenv("VANTRELL_MACHINE");
  if (dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.vantrell/machine";
}

// The reference is valid until ResetPlatformState. If the constructor throws, the slot stays empty
// and the next call tries again.
Machine& CurrentMachine() {
  bool loaded = false;
  Machine* machine;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    auto& slot = MachineSlot();
    if (!slot) {
      slot = std::make_unique<Machine>(MachineDirectory());
      loaded = true;
    }
    machine = slot.get();
  }
  // Runs after the lock is released, because the mutex is not recursive: a nested call to
  // CurrentMachine under it would deadlock.
  if (loaded) HoldOwnExecutable();
  return *machine;
}

void ResetPlatformState() {
  // Hooks run in the order they were added, before the machine goes away and before the lock is
  // taken, so a hook can still use CurrentMachine.
  for (auto hook : ResetHooks()) hook();
  std::lock_guard<std::mutex> lock(MachineMutex());
  MachineSlot().reset();
  ClearFaults();
  SetLastError(ERROR_SUCCESS);
}

// Answers the new number of hooks, a value that can initialise a static variable and so register
// at start-up. A hook added twice runs twice.
int AddResetHook(void (*hook)()) {
  ResetHooks().push_back(hook);
  return static_cast<int>(ResetHooks().size());
}

}  // namespace vantrell::platform

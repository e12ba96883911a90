// Work for the next restart, the reboot request and the restart. See Restart.h.
//
// States of the pending work: registered (in the registry or WININIT.INI) -> taken (the value or
// file is removed or renamed before anything of it is done) -> done or failed (reported). Taking
// first means a crash in the middle of a restart never repeats a half-done step at the next one;
// what failed is reported, not retried.
#include "platform/Restart.h"

#include <cctype>
#include <ctime>

#include "platform/FileUtils.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"

namespace vantrell::platform {

namespace {

// The prefix is four characters long in memory, a backslash, two question marks and a backslash.
// AddDelayedMove puts it before both paths of an entry, and StripObjectPrefix takes it off when
// the entry is read back.
constexpr char kObjectPrefix[] = "\\??\\";
constexpr char kRebootRequestFile[] = "reboot-request";
constexpr LONG kShutdownPrivilegeLuid = 19;  // SE_SHUTDOWN_PRIVILEGE

// The machine's settings are asked on every call. The answer decides whether pending renames come
// from WININIT.INI or the registry, and whether the token functions and the shutdown privilege
// exist at all.
bool IsNineX() { return CurrentMachine().Settings().windows.platformId == VER_PLATFORM_WIN32_WINDOWS; }

// A path that cannot be expanded comes back as given, so the caller has some name to record.
std::string FullPath(const std::string& path) {
  std::string full;
  return GetFullPathName(path, &full) ? full : path;
}

std::string StripObjectPrefix(const std::string& path) {
  return path.compare(0, 4, kObjectPrefix) == 0 ? path.substr(4) : path;
}

// Cuts the value at each zero byte and keeps empty strings. With 0 for a zero byte, the deletion
// "a000" splits into "a", "" and ""; the count is odd, so one empty string is dropped as the
// terminator and the pair "a", "" remains. A last string without its zero is still taken.
std::vector<std::string> SplitMultiString(const std::string& data) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    strings.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  // The final empty string ends the list; empty strings inside it are deletion targets.
  while (!strings.empty() && strings.back().empty() && strings.size() % 2 == 1) strings.pop_back();
  return strings;
}

std::vector<DelayedMove> ParseMoves(const std::string& data) {
  std::vector<std::string> strings = SplitMultiString(data);
  std::vector<DelayedMove> moves;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    DelayedMove move;
    move.source = StripObjectPrefix(strings[i]);
    std::string target = strings[i + 1];
    if (!target.empty() && target[0] == '!') {
      move.replaceExisting = true;
      target = target.substr(1);
    }
    move.target = StripObjectPrefix(target);
    moves.push_back(move);
  }
  return moves;
}

// The registry value's bytes; false when it does not exist or cannot be read.
bool ReadPendingValue(std::string* data, LONG* error) {
  HKEY key = 0;
  *error = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key);
  if (*error != ERROR_SUCCESS) return false;
  DWORD type = 0;
  *error = RegQueryValueEx(key, kPendingFileRenameOperations, &type, data);
  RegCloseKey(key);
  return *error == ERROR_SUCCESS;
}

// The cast to unsigned char is required, because toupper is undefined for the negative values a
// plain char can have for characters above 127.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Text of nothing but white space gives an empty string, since the first loop then stops at the
// end. A carriage return counts as white space, so lines cut at "\n" lose their "\r" here.
std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

// Appends to the text instead of replacing it, so callers pass an empty string. When a later read
// fails, the part read so far stays in the text, and the result false is what tells the caller not
// to use it.
bool ReadWholeFile(const std::string& path, std::string* text) {
  UniqueHandle file(CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file) return false;
  for (;;) {
    char buffer[8192];
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &read)) return false;
    // A successful read of zero bytes is the end of the file, so an empty file is a success with
    // empty text.
    if (read == 0) return true;
    text->append(buffer, read);
  }
}

std::string WininitPath() {
  return CurrentMachine().WindowsDirectory() + "\\" + kWininitFileName;
}

// This is a path of the host, with a forward slash, and it is opened through the host calls;
// WininitPath in contrast is a Windows path for CreateFile and MoveFileEx.
std::string RebootRequestPath() { return CurrentMachine().Directory() + "/" + kRebootRequestFile; }

// ---- Tokens -----------------------------------------------------------------------------------

struct TokenState {
  // The one privilege that is modelled. AdjustTokenPrivileges changes it and ExitWindowsEx checks
  // it.
  bool shutdownEnabled = false;
};
// One state serves all token handles, so a privilege enabled through one handle stays enabled
// after that handle is closed. The local static is built at first use, which makes it independent
// of the order in which units initialize.
TokenState& Token() {
  static TokenState state;
  return state;
}
// A fresh machine starts with the privilege disabled, as a new logon does.
[[maybe_unused]] const int kResetHook = AddResetHook([] { Token() = TokenState{}; });

// Remembers only the access asked for at opening, which AdjustTokenPrivileges checks. The
// privilege itself is kept in Token(), not here.
class TokenObject : public HandleObject {
 public:
  explicit TokenObject(DWORD access) : access_(access) {}
  DWORD Access() const { return access_; }

 private:
  DWORD access_;
};

// A fixed value, not an entry made by RegisterHandle. OpenProcessToken accepts no other process
// handle.
constexpr HANDLE kCurrentProcessPseudoHandle = -1;

// Reads the last error itself, so it must directly follow the failed call; another call in between
// could change the code that is reported. It returns false so that a caller can report and leave
// in one statement.
bool ReportFailure(const std::function<void(const std::string&)>& report, const std::string& what,
                   RestartSummary* summary) {
  report(what + ": " + SysErrorMessage(GetLastError()));
  ++summary->failures;
  return false;
}

// Moves `source` onto `target`, replacing a target file when allowed. A deletion when target is
// empty or "NUL".
bool DoMove(const std::string& source, const std::string& target, bool replace,
            const std::function<void(const std::string&)>& report, RestartSummary* summary) {
  if (target.empty() || SameFileName(target, "NUL")) {
    if (!DeleteFile(source)) return ReportFailure(report, "cannot delete " + source, summary);
    report("deleted " + source);
    // Deletions count as renames in the summary too.
    ++summary->renames;
    return true;
  }
  // Copying is allowed so that a move to another volume works, which a plain rename cannot do. The
  // delay flag is left out on purpose of the restart: the move has to happen now, not be recorded
  // again.
  DWORD flags = MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileEx(source, target, flags))
    return ReportFailure(report, "cannot move " + source + " to " + target, summary);
  report("moved " + source + " to " + target);
  ++summary->renames;
  return true;
}

// Entries are parsed into memory before the file is renamed, and run only after the rename
// succeeded. A missing file means there is nothing to do and is not reported.
void RunWininit(const std::function<void(const std::string&)>& report, RestartSummary* summary) {
  std::string path = WininitPath();
  if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return;
  // A file that cannot be read must stay for the next restart, not be put aside unread.
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    ReportFailure(report, "cannot read " + path, summary);
    return;
  }
  std::vector<WininitRename> renames = ParseWininitRenames(text);
  // Windows renames the file once it has read it, so its entries run once.
  std::string backup = CurrentMachine().WindowsDirectory() + "\\WININIT.BAK";
  if (!MoveFileEx(path, backup, MOVEFILE_REPLACE_EXISTING)) {
    ReportFailure(report, "cannot rename " + path + " to " + backup, summary);
    return;
  }
  for (const WininitRename& r : renames) {
    // WININIT.INI replaces what is there: the target goes first.
    if (!SameFileName(r.target, "NUL") && GetFileAttributes(r.target) != INVALID_FILE_ATTRIBUTES &&
        !DeleteFile(r.target)) {
      ReportFailure(report, "cannot replace " + r.target, summary);
      // A target that cannot be removed costs only its own entry; the remaining ones still run.
      continue;
    }
    DoMove(r.source, r.target, true, report, summary);
  }
}

void RunDelayedMoves(const std::function<void(const std::string&)>& report, RestartSummary* summary) {
  std::string data;
  LONG error = 0;
  if (!ReadPendingValue(&data, &error)) return;
  // The moves are parsed from the copy in memory, because the value is deleted before the first of
  // them runs.
  std::vector<DelayedMove> moves = ParseMoves(data);
  HKEY key = 0;
  // ReadPendingValue has already closed its key, which was opened for reading only, so removing
  // the value needs a second open with write access.
  error = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key);
  if (error == ERROR_SUCCESS) {
    error = RegDeleteValue(key, kPendingFileRenameOperations);
    RegCloseKey(key);
  }
  if (error != ERROR_SUCCESS) {
    // The registry calls return their error code, while ReportFailure reads the last error, so the
    // code has to be handed over first.
    SetLastError(static_cast<DWORD>(error));
    ReportFailure(report, "cannot take the pending file rename operations", summary);
    return;
  }
  for (const DelayedMove& m : moves) DoMove(m.source, m.target, m.replaceExisting, report, summary);
}

void RunOnceCommands(HKEY root, const std::function<void(const std::string&)>& report,
                     RestartSummary* summary) {
  HKEY key = 0;
  if (RegOpenKeyEx(root, kRunOnceKey, 0, KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  std::vector<std::string> names;
  // All names are collected before the loop, because the loop deletes values and deleting during
  // an enumeration would shift the ones still to come.
  RegEnumValueNames(key, &names);
  std::string rootName = RegistryRootName(root);
  for (const std::string& name : names) {
    std::string command;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, &type, &command) != ERROR_SUCCESS) continue;  // gone meanwhile
    // Values that are not strings are no commands. They are skipped before the deletion and so
    // stay in the registry.
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // Registry strings are usually stored with their terminating zero. It is removed so that it
    // does not end up inside the report texts.
    if (!command.empty() && command.back() == '\0') command.pop_back();
    LONG error = RegDeleteValue(key, name);
    if (error != ERROR_SUCCESS) {
      // A command whose value stays would run again at every restart.
      SetLastError(static_cast<DWORD>(error));
      ReportFailure(report, "cannot remove RunOnce value " + name + " of " + rootName, summary);
      continue;
    }
    STARTUPINFO startup;
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    // The value is already gone at this point, so a command that cannot be started is reported
    // once and not tried at the next restart.
    if (!CreateProcess(nullptr, command.c_str(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS,
                       nullptr, nullptr, &startup, &process)) {
      ReportFailure(report, "cannot run " + name + " (" + command + ")", summary);
      continue;
    }
    ++summary->commands;
    // Commands run strictly one after another, so a later one can rely on what an earlier one has
    // finished. The wait has no limit: a command that does not end holds up the whole restart.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    report("ran " + name + ": " + command + " (exit code " + std::to_string(code) + ")");
  }
  RegCloseKey(key);
}

}  // namespace

// ---- Delayed moves ------------------------------------------------------------------------------

bool AddDelayedMove(const std::string& existing, const std::string& newName, bool replaceExisting) {
  if (IsNineX()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  // As on Windows the source need not exist yet: installers ask for the move of a file they are
  // about to write. Only a name that is no valid path is refused; a source that is still missing
  // at the restart is reported there.
  WindowsPath parsed;
  if (!ParseWindowsPath(existing, &parsed)) return false;
  std::string source = parsed.ToString();
  std::string target = newName.empty() ? "" : FullPath(newName);
  HKEY key = 0;
  LONG error = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(error));
    return false;
  }
  std::string data;
  DWORD type = 0;
  if (RegQueryValueEx(key, kPendingFileRenameOperations, &type, &data) != ERROR_SUCCESS) data.clear();
  // The list is read as pairs and written again, so that the empty target of a deletion at its end
  // is not taken for the list's terminator.
  std::vector<std::string> strings = SplitMultiString(data);
  if (strings.size() % 2 != 0) strings.pop_back();  // half a pair would shift every later one
  strings.push_back(kObjectPrefix + source);
  strings.push_back(target.empty() ? ""
                                   : (replaceExisting ? "!" : "") + std::string(kObjectPrefix) + target);
  data.clear();
  for (const std::string& string : strings) {
    data += string;
    data.push_back('\0');
  }
  // The additional zero ends the list. With 0 for a zero byte, a single move of a to b is written
  // as "a0b00", prefixes left aside.
  data.push_back('\0');
  error = RegSetValueEx(key, kPendingFileRenameOperations, REG_MULTI_SZ, data);
  // Flushed at once, because the entry is of use only if it outlives the restart that may follow
  // soon.
  if (error == ERROR_SUCCESS) error = RegFlushKey(key);
  RegCloseKey(key);
  SetLastError(static_cast<DWORD>(error));
  return error == ERROR_SUCCESS;
}

// Only looks at the list and leaves it in place. A missing value gives an empty result.
std::vector<DelayedMove> PendingDelayedMoves() {
  std::string data;
  LONG error = 0;
  if (!ReadPendingValue(&data, &error)) return {};
  return ParseMoves(data);
}

// On the 9x platform the hook fails with ERROR_CALL_NOT_IMPLEMENTED, as AddDelayedMove does; there
// renames are recorded with WriteWininitRename.
void InstallDelayedMoveHook() {
  // MoveFileEx hands over only the names; the library asks for delayed moves that replace the
  // target (a file in use is replaced at the restart), so every one is recorded as replacing.
  SetDelayedMoveHook([](const std::string& existing, const std::string& newName) {
    return AddDelayedMove(existing, newName, true);
  });
}

// ---- WININIT.INI --------------------------------------------------------------------------------

std::vector<WininitRename> ReadWininitRenames() {
  std::string text;
  if (!ReadWholeFile(WininitPath(), &text)) return {};
  return ParseWininitRenames(text);
}

// Collects the entries of every [Rename] section in file order. The target stands left of the
// equals sign and the source right of it, the reverse of a move's usual order. Repeated targets
// are all kept, since several deletions share the name NUL.
std::vector<WininitRename> ParseWininitRenames(const std::string& text) {
  std::vector<WininitRename> renames;
  bool inRename = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[rename]" the bracket closes at index 7, so six characters from index 1 are compared,
      // in any case and without surrounding blanks. A header without a closing bracket ends the
      // section before it.
      inRename = close != std::string::npos && Upper(Trim(line.substr(1, close - 1))) == "RENAME";
      continue;
    }
    if (!inRename) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    WininitRename r;
    r.target = Trim(line.substr(0, equals));
    r.source = Trim(line.substr(equals + 1));
    // An entry with an empty side is dropped, so an empty source or target does not reach DoMove
    // from here.
    if (!r.target.empty() && !r.source.empty()) renames.push_back(r);
  }
  return renames;
}

bool WriteWininitRename(const std::string& target, const std::string& source) {
  std::string path = WininitPath();
  std::string text;
  // A missing file is fine and starts a new one, but an existing file that cannot be read stops
  // the call; going on would replace it with one holding only the new entry.
  if (GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES && !ReadWholeFile(path, &text)) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The carriage return is taken off here because each line gets a fresh "\r\n" when written.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::string entry = target + "=" + source;
  bool inRename = false;
  size_t sectionEnd = std::string::npos;  // the line after the last entry of [Rename]
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string line = Trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      inRename = close != std::string::npos && Upper(Trim(line.substr(1, close - 1))) == "RENAME";
      if (inRename) sectionEnd = i + 1;
      continue;
    }
    if (!inRename) continue;
    size_t equals = line.find('=');
    if (equals != std::string::npos && SameFileName(Trim(line.substr(0, equals)), target)) {
      lines[i] = entry;
      done = true;
    } else if (!line.empty()) {
      // Blank lines do not move the insertion point. With "[Rename]", "a=b", an empty line and
      // "[Other]" it goes from 1 to 2, so the new entry lands directly below "a=b" and above the
      // empty line.
      sectionEnd = i + 1;
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      lines.push_back("[Rename]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  // Written beside and renamed over, so a failed write leaves the old file whole.
  std::string temp = path + ".new";
  {
    // The braces matter: the file is opened without sharing, so its handle must be closed before
    // MoveFileEx renames it.
    UniqueHandle file(CreateFile(temp, GENERIC_WRITE, 0, CREATE_ALWAYS));
    if (!file) return false;
    DWORD written = 0;
    if (!WriteFile(file.Get(), out.data(), static_cast<DWORD>(out.size()), &written)) {
      // The code is saved first because closing and deleting may change the last error. The handle
      // is closed before the deletion, as an open, unshared file cannot be deleted.
      DWORD error = GetLastError();
      file.Reset();
      DeleteFile(temp);
      SetLastError(error);
      return false;
    }
  }
  if (!MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    DeleteFile(temp);
    SetLastError(error);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// ---- Tokens and the reboot request --------------------------------------------------------------

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }

// The access asked for is only recorded, not judged here; a token opened without
// TOKEN_ADJUST_PRIVILEGES is refused later by AdjustTokenPrivileges.
bool OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
  if (IsNineX()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  if (process != kCurrentProcessPseudoHandle || !token) {
    SetLastError(process != kCurrentProcessPseudoHandle ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  *token = RegisterHandle(std::make_unique<TokenObject>(desiredAccess));
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Knows the shutdown privilege of the local system alone. A named system, any other privilege or a
// null pointer for name or result gives ERROR_NO_SUCH_PRIVILEGE.
bool LookupPrivilegeValue(const char* systemName, const char* name, LUID* luid) {
  if (IsNineX()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  if ((systemName && *systemName) || !name || !luid || !SameFileName(name, SE_SHUTDOWN_NAME)) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return false;
  }
  luid->LowPart = kShutdownPrivilegeLuid;
  luid->HighPart = 0;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool AdjustTokenPrivileges(HANDLE token, bool disableAll, const TOKEN_PRIVILEGES* newState,
                           DWORD, TOKEN_PRIVILEGES* previous, DWORD* returnLength) {
  auto* object = dynamic_cast<TokenObject*>(LookupHandle(token));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!(object->Access() & TOKEN_ADJUST_PRIVILEGES)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Filled before anything changes, so that a caller can pass it back as the new state to restore
  // the privilege.
  if (previous) {
    previous->PrivilegeCount = 1;
    previous->Privileges[0].Luid = LUID{kShutdownPrivilegeLuid, 0};
    previous->Privileges[0].Attributes = Token().shutdownEnabled ? SE_PRIVILEGE_ENABLED : 0;
  }
  if (returnLength) *returnLength = sizeof(TOKEN_PRIVILEGES);
  if (disableAll) {
    Token().shutdownEnabled = false;
  } else if (newState) {
    // Only the first entry is looked at, whatever count the caller gives. An entry for another
    // LUID changes nothing.
    for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
      if (newState->Privileges[i].Luid.LowPart == kShutdownPrivilegeLuid &&
          newState->Privileges[i].Luid.HighPart == 0)
        Token().shutdownEnabled = (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Does not stop anything itself: it leaves a request file that GetRebootRequest and PerformRestart
// read later. On the NT platform the privilege must have been enabled first through
// AdjustTokenPrivileges.
bool ExitWindowsEx(UINT flags, DWORD reason) {
  if (!IsNineX() && !Token().shutdownEnabled) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return false;
  }
  // Flags with none of these bits, such as a plain logoff with value 0, succeed without leaving a
  // request.
  if (!(flags & (EWX_REBOOT | EWX_SHUTDOWN | EWX_POWEROFF))) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = "flags=" + std::to_string(flags) + "\nprogram=" + GetModuleFileName() +
                     "\npid=" + std::to_string(ProcessHost().getpid()) + "\ntime=" + stamp + "\n";
  std::string path = RebootRequestPath();
  // Written under another name and renamed, so a reader finds either the former request or the
  // complete new one.
  std::string temp = path + ".new";
  int fd = -1;
  int e = host::Open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, &fd);
  if (e == 0) {
    size_t done = 0;
    e = host::Write(fd, text.data(), text.size(), &done);
    int c = host::Close(fd);
    // An error from closing counts as well, since a failed write may show up only then, but the
    // earlier write error takes precedence. The rename happens only when both went well.
    if (e == 0) e = c;
    if (e == 0) e = host::Rename(temp, path);
    if (e != 0) host::Unlink(temp);
  }
  if (e != 0) {
    SetLastError(WindowsErrorFromHost(e));
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// The existence of the file is the request: even an empty file gives true, with the fields at
// their defaults. A null pointer only asks whether there is one.
bool GetRebootRequest(RebootRequest* request) {
  int fd = -1;
  if (host::Open(RebootRequestPath(), O_RDONLY | O_CLOEXEC, 0, &fd) != 0) return false;
  std::string text;
  char buffer[1024];
  for (;;) {
    size_t done = 0;
    if (host::Read(fd, buffer, sizeof buffer, &done) != 0 || done == 0) break;
    text.append(buffer, done);
  }
  host::Close(fd);
  if (!request) return true;
  *request = RebootRequest{};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The line is cut at its first equals sign, so a program path containing another one is kept
    // whole. Names that are not known are ignored.
    std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "flags") request->flags = static_cast<UINT>(std::strtoul(value.c_str(), nullptr, 10));
    if (name == "program") request->program = value;
    if (name == "pid") request->processId = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    if (name == "time") request->time = value;
  }
  return true;
}

void ClearRebootRequest() { host::Unlink(RebootRequestPath()); }

// ---- The restart --------------------------------------------------------------------------------

std::vector<RunOnceCommand> PendingRunOnceCommands() {
  std::vector<RunOnceCommand> commands;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, kRunOnceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::vector<std::string> names;
    RegEnumValueNames(key, &names);
    for (const std::string& name : names) {
      std::string data;
      DWORD type = 0;
      if (RegQueryValueEx(key, name, &type, &data) != ERROR_SUCCESS) continue;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      // The type check and the removed zero match RunOnceCommands, so the list shows the commands
      // in the form in which they would be run.
      if (!data.empty() && data.back() == '\0') data.pop_back();
      commands.push_back(RunOnceCommand{root, name, data});
    }
    RegCloseKey(key);
  }
  return commands;
}


RestartSummary PerformRestart(const std::function<void(const std::string&)>& reportTo) {
  // An empty function is allowed as reportTo; calling it directly would throw, so the steps are
  // given this wrapper instead.
  auto report = [&](const std::string& line) {
    if (reportTo) reportTo(line);
  };
  RestartSummary summary;
  RebootRequest request;
  if (GetRebootRequest(&request)) {
    summary.rebootRequested = true;
    report("reboot requested by " + request.program + " at " + request.time);
  }
  if (IsNineX()) {
    RunWininit(report, &summary);
  } else {
    RunDelayedMoves(report, &summary);
  }
  // Commands come after the renames so that they find the replaced files in place, and those of
  // the machine run before those of the user. Pending work is done even when no reboot was
  // requested.
  RunOnceCommands(HKEY_LOCAL_MACHINE, report, &summary);
  RunOnceCommands(HKEY_CURRENT_USER, report, &summary);
  // Cleared only after all the work. If the restart is cut short, the request is still there next
  // time, while work already taken is not repeated.
  if (summary.rebootRequested) ClearRebootRequest();
  report("restart done: " + std::to_string(summary.renames) + " renames, " +
         std::to_string(summary.commands) + " commands, " + std::to_string(summary.failures) +
         " failures");
  return summary;
}

namespace {
// MoveFileEx reaches the delayed moves in every program that links this unit.
const bool kDelayedMoveHookInstalled = (InstallDelayedMoveHook(), true);
}  // namespace

}  // namespace vantrell::platform

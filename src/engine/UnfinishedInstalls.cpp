// The unfinished list, the resume command, the reboot request and the clean-up (see
// UnfinishedInstalls.h).
#include "engine/UnfinishedInstalls.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Format.h"
#include "i18n/cmp_TTranslator.h"
#include "loader/PresetupExtraction.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Restart.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

using namespace platform;

constexpr const char kNoRecord[] =
    "The TInstall could not either write or read unfinished business from the registry";

// An empty key would make UnfinishedListKey give "\Unfinished", a key directly below
// HKEY_LOCAL_MACHINE that belongs to no record, so the functions that touch the list call this
// first.
void RequireRecord(const std::string& recordKey) {
  if (recordKey.empty()) throw IEInstall(kNoRecord);
}

// Closes a search handle on every path.
class FindGuard {
 public:
  // Takes over the handle, which may be INVALID_HANDLE_VALUE. Copies are ruled out because two
  // guards would close one search twice.
  explicit FindGuard(HANDLE find) : find_(find) {}
  ~FindGuard() {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }
  FindGuard(const FindGuard&) = delete;
  FindGuard& operator=(const FindGuard&) = delete;
  HANDLE Get() const { return find_; }

 private:
  HANDLE find_;
};

bool EnableShutdownPrivilege() {
  HANDLE token = INVALID_HANDLE_VALUE;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  // Closes the token on each of the returns below.
  UniqueHandle owned(token);
  TOKEN_PRIVILEGES privileges;
  if (!LookupPrivilegeValue(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  return AdjustTokenPrivileges(owned.Get(), false, &privileges, 0, nullptr, nullptr);
}

}  // namespace

std::string UnfinishedListKey(const std::string& recordKey) { return recordKey + "\\Unfinished"; }

void AddUnfinished(const std::string& recordKey, const std::string& name, int32_t kind) {
  RequireRecord(recordKey);
  // The entry's name is the value's name, so adding a name again replaces its kind instead of
  // making a second entry.
  WriteRegistryString(rrLocalMachine, UnfinishedListKey(recordKey), name, std::to_string(kind));
}

std::vector<std::string> ReadUnfinishedList(const std::string& recordKey) {
  RequireRecord(recordKey);
  TvtrlRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Opened without creating it, so that reading leaves no empty list behind.
  if (!reg.OpenKey(UnfinishedListKey(recordKey), false)) return {};
  std::vector<std::string> items;
  for (const std::string& name : reg.ValueNames()) {
    std::string data;
    try {
      data = reg.ReadString(name);
    } catch (const ERegistryException&) {
      // a value of another type reads as no data: the resume then reports the entry as invalid
    }
    items.push_back(name + ";" + data);
  }
  return items;
}

void ClearUnfinishedList(const std::string& recordKey) {
  RequireRecord(recordKey);
  DeleteRegistryTree(rrLocalMachine, UnfinishedListKey(recordKey));
}

TUnfinishedEntry ParseUnfinishedEntry(const std::string& item) {
  const auto invalid = [&] {
    // The format goes to the translator unfilled: its entry is keyed by the text with its %s.
    return IEInstall("There is an invalid entry for the unfinished install list %s", {item});
  };
  // Splits at the first two semicolons: "C:\a.txt;1" gives the name C:\a.txt and the kind 1, and
  // in "x;1;2" the last field is ignored.
  const size_t first = item.find(';');
  if (first == std::string::npos) throw invalid();
  const size_t second = item.find(';', first + 1);
  const std::string kindText =
      item.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  TUnfinishedEntry entry;
  entry.name = item.substr(0, first);
  const char* begin = kindText.data();
  const char* end = begin + kindText.size();
  // std::from_chars takes a minus sign but no plus, so a plus is skipped here.
  if (begin != end && *begin == '+') ++begin;
  const auto [last, error] = std::from_chars(begin, end, entry.kind);
  // The whole field must be the number: an empty one, "1x" and a value too large for int32_t are
  // all refused.
  if (begin == end || error != std::errc() || last != end) throw invalid();
  return entry;
}

std::string ResumeCommandText(const TResumeCommandInput& input) {
  const std::string name = ExtractFileName(input.target);
  // The backslash is dropped because, before the closing quote, it would escape that quote under
  // the usual Windows argument rules. For C:\Temp\a.exe the parts are "-ea.exe" and "-sC:\Temp".
  const std::string dir = ExcludeTrailingBackslash(ExtractFilePath(input.target));
  std::string command = "\"" + input.executable + "\" -r ";
  if (input.selfExtractor) command += "\"-e" + name + "\" ";
  command += "\"-s" + dir + "\"";
  if (input.cleanUp) command += " -c";
  return command;
}

void RegisterResumeCommand(const std::string& command) {
  if (!RegisterRunOnce(kResumeValueName, command, true))
    throw IEInstall(
        "Cannot register the install to be run on reboot in the RunOnce key in the registry");
}

bool RequestReboot() {
  switch (GetWindowsVersion()) {
    case wvWin95:
    case wvWin98:
    case wvWinMe:
      return ExitWindowsEx(EWX_REBOOT, 0);
    case wvWinNT4:
    case wvWin2000:
      // NT refuses the reboot without the privilege, so ExitWindowsEx is not called when enabling
      // it failed.
      return EnableShutdownPrivilege() && ExitWindowsEx(EWX_REBOOT, 0);
    default:
      return false;
  }
}

bool IsLoaderFolder(const std::string& folder) {
  // With a trailing backslash ExtractFileName would find no name. The temporary directory gets one
  // below because ExtractFilePath keeps it, and the name must go on after the prefix.
  const std::string path = ExcludeTrailingBackslash(folder);
  const std::string name = ExtractFileName(path);
  return SameText(ExtractFilePath(path), IncludeTrailingBackslash(GetTempPath())) &&
         name.size() > std::strlen(kLoaderTempPrefix) &&
         SameText(name.substr(0, std::strlen(kLoaderTempPrefix)), kLoaderTempPrefix);
}

void EmptyFolder(const std::string& folder) {
  const std::string prefix = IncludeTrailingBackslash(folder);
  // The names are gathered first so that the search is closed before the folder goes, as an open
  // search handle would hold it. The search also lists "." and "..", on which DeleteFile merely
  // fails.
  std::vector<std::string> names;
  {
    WIN32_FIND_DATA data;
    FindGuard find(FindFirstFile(prefix + "*", &data));
    if (find.Get() != INVALID_HANDLE_VALUE) {
      do names.push_back(data.cFileName);
      while (FindNextFile(find.Get(), &data));
    }
  }
  for (const std::string& name : names) DeleteFile(prefix + name);
  RemoveDirectory(ExcludeTrailingBackslash(folder));
}

std::string WriteCleanUpBatch(const std::string& executable) {
  const std::string batch = ChangeFileExt(CreateTempFileName(false), ".bat");
  const std::string text = Format("ERASE %s", {executable}) + "\r\n" +
                           Format("DELTREE /Y %s", {ExcludeTrailingBackslash(
                                                        ExtractFilePath(executable))}) +
                           "\r\n" + Format("ERASE %s", {ChangeFileExt(batch, ".PIF")}) + "\r\n" +
                           Format("ERASE %s", {batch}) + "\r\n";
  bool whole = false;
  {
    UniqueHandle file(CreateFile(batch, GENERIC_WRITE, 0, CREATE_ALWAYS));
    if (file) {
      DWORD written = 0;
      whole = WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written) &&
              written == text.size();
    }
  }
  // The block above has closed the file; opened without sharing, it could not be deleted while the
  // handle was held.
  if (!whole) {
    DeleteFile(batch);
    throw IEInstall(Format("Cannot write the clean-up batch file %s", {batch}));
  }
  return batch;
}

}  // namespace vantrell

// Listing the entries of a folder that match a pattern.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/FileHandles.h"
#include "platform/FileSupport.h"
#include "platform/HostCalls.h"

namespace vantrell::platform {

using namespace files;

namespace {

// Takes a snapshot of a folder's matching entries when a search begins, then hands them out one at
// a time through a handle. The first call lists, sorts, filters and stats the names, returns the
// first match and keeps the whole list in the handle's object. Later calls only read that object,
// so files created or deleted meanwhile do not change the results. Closing the handle ends the
// search.
struct FindObject : HandleObject {
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
};

}  // namespace

HANDLE FindFirstFile(const std::string& patternPath, WIN32_FIND_DATA* data) {
  WindowsPath folder;
  std::string pattern;
  if (!ParseWindowsPattern(patternPath, &folder, &pattern)) return INVALID_HANDLE_VALUE;
  std::string hostFolder;
  if (!ResolvePath(folder, &hostFolder)) return INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  int error = host::ListDirectory(hostFolder, &names);
  if (error != 0) {
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : WindowsErrorFromHost(error));
    return INVALID_HANDLE_VALUE;
  }
  // Names that differ only in case are equal once lowered, so their original bytes break the tie:
  // "b", "B", "a" comes out as a, B, b.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (char& c : la) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return la != lb ? la < lb : a < b;
  });
  auto find = std::make_unique<FindObject>();
  for (const std::string& name : names) {
    if (!MatchesWildcard(name, pattern)) continue;
    std::string p = (hostFolder == "/" ? "" : hostFolder) + "/" + name;
    struct stat st;
    // The second call keeps a symbolic link whose target is missing in the results, described by
    // the link itself. An entry that fails both, such as one deleted since the listing, is
    // skipped.
    if (host::Stat(p, &st) != 0 && host::LStat(p, &st) != 0) continue;
    WIN32_FIND_DATA d;
    FillFindData(name, st, AttributesOf(p, st), &d);
    find->entries.push_back(std::move(d));
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  HANDLE h = RegisterHandle(std::move(find));
  SetLastError(ERROR_SUCCESS);
  return h;
}

bool FindNextFile(HANDLE handle, WIN32_FIND_DATA* data) {
  FindObject* find = Lookup<FindObject>(handle);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->entries[find->next++];
  return Succeed();
}

bool FindClose(HANDLE handle) {
  if (!Lookup<FindObject>(handle)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(handle);
}

}  // namespace vantrell::platform

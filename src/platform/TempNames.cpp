// Temporary names: the temporary folder and unique names reserved in a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "platform/FileSupport.h"
#include "platform/FolderIndex.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

std::string GetTempPath() {
  std::string dir = CurrentMachine().TempDirectory();
  std::string hostPath;
  if (Resolve(dir, &hostPath) && !IsDir(hostPath)) CreateDirectory(dir);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

UINT GetTempFileName(const std::string& path, const std::string& prefix, UINT unique,
                     std::string* tempFileName) {
  std::string folder = path;
  if (folder.empty()) folder = ".";
  WindowsPath parsed;
  std::string hostFolder;
  if (!Resolve(folder, &hostFolder, &parsed)) return 0;
  if (!IsDir(hostFolder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::string base = parsed.ToString();
  if (base.back() != '\\') base += '\\';
  std::string pre = prefix.substr(0, 3);
  if (HasForbiddenCharacters(pre)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto nameOf = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n);
    return pre + hex + ".tmp";
  };
  if (unique != 0) {
    unique &= 0xFFFF;
    if (unique == 0) unique = 1;
    *tempFileName = base + nameOf(unique);
    SetLastError(ERROR_SUCCESS);
    return unique;
  }
  // Start at a number of this process and moment, then walk: an existing file is never answered,
  // because each candidate is created with O_EXCL.
  static std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  UINT start = random() % 0xFFFF + 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT n = (start + i - 1) % 0xFFFF + 1;
    std::string name = nameOf(n);
    std::string hostPath = (hostFolder == "/" ? "" : hostFolder) + "/" + name;
    // A name that differs only in case from an existing file counts as existing too. The folder's
    // index answers that, and follows our own changes to the folder without listing it again.
    if (!folder_index::FindIgnoringCase(hostFolder, name).empty()) continue;
    int fd;
    int error = host::Open(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666, &fd);
    if (error == EEXIST) continue;
    if (error == 0) {
      host::Close(fd);
      *tempFileName = base + name;
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    SetLastError(HostErrorFor(error, hostPath));
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace vantrell::platform

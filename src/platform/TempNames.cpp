// Temporary names: the temporary folder and unique names reserved in a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The upper-case names of the last folder that temporary names were reserved in, so that a run of
// reservations lists the folder once rather than once per name. The listing is trusted while the
// folder's modification time is the one seen right after our own last reservation.
class TempNameCache {
 public:
  // True when the folder holds `name` in any case.
  bool Exists(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    if (host::Stat(folder, &st) != 0) return false;
    bool fresh = folder == folder_ && st.st_mtim.tv_sec == seen_.tv_sec && st.st_mtim.tv_nsec == seen_.tv_nsec;
    if (!fresh) {
      std::vector<std::string> names;
      if (host::ListDirectory(folder, &names) != 0) return false;
      folder_ = folder;
      seen_ = st.st_mtim;
      upper_.clear();
      for (const std::string& n : names) upper_.insert(Upper(n));
    }
    return upper_.count(Upper(name)) != 0;
  }
  // Records the name just created.
  void Created(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    if (folder != folder_ || host::Stat(folder, &st) != 0) return;
    seen_ = st.st_mtim;
    upper_.insert(Upper(name));
  }

 private:
  std::mutex mutex_;
  std::string folder_;
  struct timespec seen_ {};
  std::set<std::string> upper_;
};

TempNameCache& TempNames() {
  static TempNameCache cache;
  return cache;
}

}  // namespace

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
    // A name that differs only in case from an existing file counts as existing too.
    if (TempNames().Exists(hostFolder, name)) continue;
    int fd;
    int error = host::Open(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666, &fd);
    if (error == EEXIST) continue;
    if (error == 0) {
      host::Close(fd);
      TempNames().Created(hostFolder, name);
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
